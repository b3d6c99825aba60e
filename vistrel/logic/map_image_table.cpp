#include "vistrel/logic/map_image_table.h"

namespace fv {
namespace vistrel {

namespace {

// Requests are not read while waiting for the store, so that mode lists only the
// store's events; the store's events in the other modes come from requests that already
// ended and are dropped.
// clang-format off
constexpr fv::CycleRow<MapImageMode, MapImageEvent> kRows[] = {
  {kModeNoMap,     kEventSelect,      to(kModeWaitStore, kActionAskInfo)},
  {kModeNoMap,     kEventScroll,      stay(kActionAcknowledge)},
  {kModeNoMap,     kEventZoom,        stay(kActionAcknowledge)},
  {kModeNoMap,     kEventMapChange,   stay(kActionAcknowledge)},

  {kModeWaitStore, kEventInfoWritten, stay(kActionReadInfo)},
  {kModeWaitStore, kEventInfoFailed,  to(kModeNoMap, kActionStoreFailed)},
  {kModeWaitStore, kEventTileWritten, stay(kActionReadTile)},
  {kModeWaitStore, kEventTileFailed,  to(kModeNoMap, kActionStoreFailed)},

  {kModeMapShown,  kEventSelect,      to(kModeWaitStore, kActionAskInfo)},
  {kModeMapShown,  kEventScroll,      to(kModeWaitStore, kActionScroll)},
  {kModeMapShown,  kEventZoom,        to(kModeWaitStore, kActionZoom)},
  {kModeMapShown,  kEventMapChange,   to(kModeWaitStore, kActionMapChange)},
};
// clang-format on
static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

fv::CycleCell lookUpCell(uint16_t event, uint16_t mode) { return fv::findCell(kRows, mode, event); }

}  // namespace vistrel
}  // namespace fv
