// The transition table of the crawler-view component: for each event and "Matrix Mode",
// the action to run and the next mode. The table lists one row per cell that does
// something; a cell it does not list drops its event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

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

enum ViewAction : int16_t {
  kNoAction = -1,
  kActionForwardSelect = 0,
  kActionSynthesize = 1,
  kActionForwardSlide = 2,
  kActionReportFailure = 3,
};

constexpr int16_t kStay = -1;

struct ViewTransition {
  int16_t action;     // kNoAction: the event is dropped
  int16_t next_mode;  // kStay: the mode stays
};

// The cell of (event, mode); a cell without a row drops the event. False when the event
// or the mode is outside the table.
bool lookUpTransition(uint16_t event, uint16_t mode, ViewTransition& cell);

}  // namespace blendora
}  // namespace fv
