// The name of the vector unit that the kernels run on, dispatched like them.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/lane_target.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "engine/lane_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace lane_kernels {
namespace HWY_NAMESPACE {

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lane_kernels {
HWY_EXPORT(TargetName);
}  // namespace lane_kernels

const char* LaneTargetName() { return HWY_DYNAMIC_DISPATCH(lane_kernels::TargetName)(); }
#endif  // HWY_ONCE
