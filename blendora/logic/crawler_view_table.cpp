#include "blendora/logic/crawler_view_table.h"

#include <cstddef>

namespace fv {
namespace blendora {

namespace {

struct Row {
  ViewEvent event;
  ViewMode mode;
  ViewTransition cell;
};

constexpr ViewTransition kDropped{kNoAction, kStay};
constexpr ViewTransition stay(ViewAction action) { return {action, kStay}; }
constexpr ViewTransition to(ViewAction action, ViewMode mode) {
  return {action, static_cast<int16_t>(mode)};
}

// The waiting modes take no request, so they list none; a slide is never taken in the
// live view. Modes 2 and 4 are entered by the synthesize action itself.
// clang-format off
constexpr Row kRows[] = {
  {kEventSelectDone,    kModeWaitSelect,  stay(kActionSynthesize)},
  {kEventSelectDone,    kModeWaitSlide,   stay(kActionSynthesize)},

  {kEventSelectFailed,  kModeWaitSelect,  to(kActionReportFailure, kModeIdle)},
  {kEventSelectFailed,  kModeWaitSlide,   to(kActionReportFailure, kModeStoredShown)},

  {kEventLiveRequest,   kModeIdle,        stay(kActionSynthesize)},
  {kEventLiveRequest,   kModeStoredShown, stay(kActionSynthesize)},
  {kEventLiveRequest,   kModeLiveView,    stay(kActionSynthesize)},

  {kEventStoredRequest, kModeIdle,        to(kActionForwardSelect, kModeWaitSelect)},
  {kEventStoredRequest, kModeStoredShown, to(kActionForwardSelect, kModeWaitSelect)},
  {kEventStoredRequest, kModeLiveView,    to(kActionForwardSelect, kModeWaitSelect)},

  {kEventSlideRequest,  kModeIdle,        stay(kActionReportFailure)},
  {kEventSlideRequest,  kModeStoredShown, to(kActionForwardSlide, kModeWaitSlide)},
  {kEventSlideRequest,  kModeLiveView,    stay(kActionReportFailure)},

  {kEventLiveRefresh,   kModeLiveView,    stay(kActionSynthesize)},
};
// clang-format on

constexpr bool eachCellOnce() {
  constexpr std::size_t n = sizeof kRows / sizeof kRows[0];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (kRows[i].mode == kRows[j].mode && kRows[i].event == kRows[j].event) return false;
    }
  }
  return true;
}
static_assert(eachCellOnce(), "two rows for one (event, mode)");

}  // namespace

bool lookUpTransition(uint16_t event, uint16_t mode, ViewTransition& cell) {
  if (event >= kEventCount || mode >= kModeCount) return false;
  cell = kDropped;
  for (const Row& row : kRows) {
    if (row.event == event && row.mode == mode) {
      cell = row.cell;
      break;
    }
  }
  return true;
}

}  // namespace blendora
}  // namespace fv
