// The transition table of the tile component: for each event and "Matrix Mode", the
// action to run and the next mode. The table lists one row per cell that does
// something; a cell it does not list drops its event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

#include "common/cycle.h"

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

// Actions, as the cycle numbers them.
enum TileAction : uint16_t {
  kActionQueryImageStore = 0,
  kActionProcessImageData = 1,
  kActionNoticeDone = 2,
  kActionNoticeFailed = 3,
  kActionRedrawPreview = 4,
  kActionClosePreview = 5,
};

// The cell of (event, mode); a cell without a row, or out of range, is dropped.
fv::CycleCell lookUpCell(uint16_t event, uint16_t mode);

}  // namespace parqueta
}  // namespace fv
