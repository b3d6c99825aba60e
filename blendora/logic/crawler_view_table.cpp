#include "blendora/logic/crawler_view_table.h"

#include "common/transition_table.h"

namespace fv {
namespace blendora {

namespace {

constexpr ViewTransition kDropped{kNoAction, kStay};
constexpr ViewTransition stay(ViewAction action) { return {action, kStay}; }
constexpr ViewTransition to(ViewAction action, ViewMode mode) {
  return {action, static_cast<int16_t>(mode)};
}

// The waiting modes take no request, so they list none; a slide is never taken in the
// live view. Modes 2 and 4 are entered by the synthesize action itself.
// clang-format off
constexpr fv::TransitionRow<ViewMode, ViewEvent, ViewTransition> kRows[] = {
  {kModeWaitSelect,  kEventSelectDone,    stay(kActionSynthesize)},
  {kModeWaitSlide,   kEventSelectDone,    stay(kActionSynthesize)},

  {kModeWaitSelect,  kEventSelectFailed,  to(kActionReportFailure, kModeIdle)},
  {kModeWaitSlide,   kEventSelectFailed,  to(kActionReportFailure, kModeStoredShown)},

  {kModeIdle,        kEventLiveRequest,   stay(kActionSynthesize)},
  {kModeStoredShown, kEventLiveRequest,   stay(kActionSynthesize)},
  {kModeLiveView,    kEventLiveRequest,   stay(kActionSynthesize)},

  {kModeIdle,        kEventStoredRequest, to(kActionForwardSelect, kModeWaitSelect)},
  {kModeStoredShown, kEventStoredRequest, to(kActionForwardSelect, kModeWaitSelect)},
  {kModeLiveView,    kEventStoredRequest, to(kActionForwardSelect, kModeWaitSelect)},

  {kModeIdle,        kEventSlideRequest,  stay(kActionReportFailure)},
  {kModeStoredShown, kEventSlideRequest,  to(kActionForwardSlide, kModeWaitSlide)},
  {kModeLiveView,    kEventSlideRequest,  stay(kActionReportFailure)},

  {kModeLiveView,    kEventLiveRefresh,   stay(kActionSynthesize)},
};
// clang-format on

static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

bool lookUpTransition(uint16_t event, uint16_t mode, ViewTransition& cell) {
  if (event >= kEventCount || mode >= kModeCount) return false;
  cell = fv::findTransition(kRows, mode, event).value_or(kDropped);
  return true;
}

}  // namespace blendora
}  // namespace fv
