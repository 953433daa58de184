// Every in-process test runs on SDL's dummy driver, which opens a real software surface
// with no display.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class SdlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

}  // namespace
