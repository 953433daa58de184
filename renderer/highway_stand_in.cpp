// Highway's dispatch asks its library for two things: the processor's vector units and the
// one place that remembers the unit chosen. The program gives both from here, so it does
// not load the library, whose start-up measures its timer for 4 ms at every start. The
// tests link the library itself and compare its answer with DetectedVectorUnits().

#include <hwy/targets.h>

#include "renderer/vector_units.h"

namespace hwy {

int64_t SupportedTargets() { return DetectedVectorUnits(); }

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

}  // namespace hwy
