// The transition table of the tile component: for each event and "Matrix Mode", the
// next mode and the handler to run. The table lists one row per transition; an
// (event, mode) it does not list drops the event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

namespace fv {
namespace parqueta {

// "Matrix Mode" values.
enum TileMode : uint16_t {
  kModeIdle = 0,
  kModeWaitImageData = 1,
  kModePreviewOpen = 2,
  kModeWaitRegistration = 3,
};
constexpr uint16_t kModeCount = 4;

// Events found by the poll of one cycle.
enum TileEvent : uint16_t {
  kEventImageDataWritten = 0,   // image store status 6
  kEventImageDataNotFound = 1,  // image store status 7
  kEventRegistered = 2,         // map store status 0
  kEventRegisterFailed = 3,     // map store status 1
  kEventMakeTiles = 4,          // new request, Param1 = 1
  kEventPreview = 5,            // new request, Param1 = 2
  kEventClosePreview = 6,       // new request, Param1 = 3
  kEventPreviewIdle = 7,        // no new request while the preview is open
};
constexpr uint16_t kEventCount = 8;

// Handlers, as the cycle numbers them.
enum TileHandler : int16_t {
  kNoHandler = -1,
  kHandlerQueryImageStore = 0,
  kHandlerProcessImageData = 1,
  kHandlerNoticeDone = 2,
  kHandlerNoticeFailed = 3,
  kHandlerRedrawPreview = 4,
  kHandlerClosePreview = 5,
};

constexpr int16_t kStay = -1;

struct TileTransition {
  int16_t nextMode;  // kStay: keep the mode
  int16_t handler;   // kNoHandler: the event is dropped
};

// The transition of (event, mode); a pair without a row, or out of range, is dropped.
TileTransition lookUpTransition(uint16_t event, uint16_t mode);

}  // namespace parqueta
}  // namespace fv
