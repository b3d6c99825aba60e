// The transition table of the map-image component: for each event and "Matrix Mode",
// the action to run and the next mode. The table lists one row per cell that does
// something; a cell it does not list drops its event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

#include "common/cycle.h"

namespace fv {
namespace vistrel {

// "Matrix Mode" values.
enum MapImageMode : uint16_t {
  kModeNoMap = 0,
  kModeWaitStore = 1,
  kModeMapShown = 2,
};
constexpr uint16_t kModeCount = 3;

enum MapImageEvent : uint16_t {
  kEventInfoWritten = 0,  // map store status 2
  kEventInfoFailed = 1,   // status 3
  kEventTileWritten = 2,  // status 4
  kEventTileFailed = 3,   // status 5
  kEventSelect = 4,
  kEventScroll = 5,
  kEventZoom = 6,
  kEventMapChange = 7,
};
constexpr uint16_t kEventCount = 8;

enum MapImageAction : uint16_t {
  kActionAskInfo = 0,
  kActionReadInfo = 1,
  kActionReadTile = 2,
  kActionStoreFailed = 3,
  kActionScroll = 4,
  kActionZoom = 5,
  kActionMapChange = 6,
  kActionAcknowledge = 7,
};

// The cell of (event, mode); out of range is a dropped event.
fv::CycleCell lookUpCell(uint16_t event, uint16_t mode);

}  // namespace vistrel
}  // namespace fv
