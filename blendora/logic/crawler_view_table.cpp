#include "blendora/logic/crawler_view_table.h"

namespace fv {
namespace blendora {

namespace {

// The waiting modes take no request, so they list none; a slide is never taken in the
// live view. Modes 2 and 4 are entered by the synthesize action itself.
// clang-format off
constexpr fv::CycleRow<ViewMode, ViewEvent> kRows[] = {
  {kModeWaitSelect,  kEventSelectDone,    stay(kActionSynthesize)},
  {kModeWaitSlide,   kEventSelectDone,    stay(kActionSynthesize)},

  {kModeWaitSelect,  kEventSelectFailed,  to(kModeIdle, kActionReportFailure)},
  {kModeWaitSlide,   kEventSelectFailed,  to(kModeStoredShown, kActionReportFailure)},

  {kModeIdle,        kEventLiveRequest,   stay(kActionSynthesize)},
  {kModeStoredShown, kEventLiveRequest,   stay(kActionSynthesize)},
  {kModeLiveView,    kEventLiveRequest,   stay(kActionSynthesize)},

  {kModeIdle,        kEventStoredRequest, to(kModeWaitSelect, kActionForwardSelect)},
  {kModeStoredShown, kEventStoredRequest, to(kModeWaitSelect, kActionForwardSelect)},
  {kModeLiveView,    kEventStoredRequest, to(kModeWaitSelect, kActionForwardSelect)},

  {kModeIdle,        kEventSlideRequest,  stay(kActionReportFailure)},
  {kModeStoredShown, kEventSlideRequest,  to(kModeWaitSlide, kActionForwardSlide)},
  {kModeLiveView,    kEventSlideRequest,  stay(kActionReportFailure)},

  {kModeLiveView,    kEventLiveRefresh,   stay(kActionSynthesize)},
};
// clang-format on

static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

fv::CycleCell lookUpCell(uint16_t event, uint16_t mode) { return fv::findCell(kRows, mode, event); }

}  // namespace blendora
}  // namespace fv
