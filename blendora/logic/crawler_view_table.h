// The transition table of the crawler-view component: for each event and "Matrix Mode",
// the action to run and the next mode. The table lists one row per cell that does
// something; a cell it does not list drops its event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

#include "common/cycle.h"

namespace fv {
namespace blendora {

// "Matrix Mode" values.
enum ViewMode : uint16_t {
  kModeIdle = 0,         // nothing shown
  kModeWaitSelect = 1,   // a select forwarded, waiting for the crawler-select notice
  kModeStoredShown = 2,  // a stored shot shown
  kModeWaitSlide = 3,    // a slide forwarded, waiting for the crawler-select notice
  kModeLiveView = 4,     // live view, renewed from every new live set
};
constexpr uint16_t kModeCount = 5;

// Events found by the poll of one cycle.
enum ViewEvent : uint16_t {
  kEventSelectDone = 0,     // crawler-select notice 0 or 2
  kEventSelectFailed = 1,   // crawler-select notice 1 or 3
  kEventLiveRequest = 2,    // synthesis request, source 1
  kEventStoredRequest = 3,  // synthesis request, source 2
  kEventSlideRequest = 4,   // slide request
  kEventLiveRefresh = 5,    // live view with no synthesis request pending
};
constexpr uint16_t kEventCount = 6;

enum ViewAction : uint16_t {
  kActionForwardSelect = 0,
  kActionSynthesize = 1,
  kActionForwardSlide = 2,
  kActionReportFailure = 3,
};

// The cell of (event, mode); a cell without a row, or out of range, is dropped.
fv::CycleCell lookUpCell(uint16_t event, uint16_t mode);

}  // namespace blendora
}  // namespace fv
