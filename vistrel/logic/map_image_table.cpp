#include "vistrel/logic/map_image_table.h"

namespace fv {
namespace vistrel {

namespace {

constexpr MapImageCell kDrop{kNone, kNone};
constexpr MapImageCell stay(MapImageAction action) { return {action, kNone}; }
constexpr MapImageCell to(MapImageMode mode, MapImageAction action) { return {action, mode}; }

// Requests are not read while waiting for the store, so its column holds only the
// store's events; the store's events in the other columns come from requests that
// already ended and are dropped.
// clang-format off
constexpr MapImageCell kTable[kEventCount][kModeCount] = {
  //                    kModeNoMap                          kModeWaitStore                      kModeMapShown
  /* InfoWritten */ {kDrop,                              stay(kActionReadInfo),               kDrop},
  /* InfoFailed  */ {kDrop,                              to(kModeNoMap, kActionStoreFailed),  kDrop},
  /* TileWritten */ {kDrop,                              stay(kActionReadTile),               kDrop},
  /* TileFailed  */ {kDrop,                              to(kModeNoMap, kActionStoreFailed),  kDrop},
  /* Select      */ {to(kModeWaitStore, kActionAskInfo), kDrop,                               to(kModeWaitStore, kActionAskInfo)},
  /* Scroll      */ {stay(kActionAcknowledge),           kDrop,                               to(kModeWaitStore, kActionScroll)},
  /* Zoom        */ {stay(kActionAcknowledge),           kDrop,                               to(kModeWaitStore, kActionZoom)},
  /* MapChange   */ {stay(kActionAcknowledge),           kDrop,                               to(kModeWaitStore, kActionMapChange)},
};
// clang-format on

}  // namespace

MapImageCell lookUpCell(uint16_t event, uint16_t mode) {
  if (event >= kEventCount || mode >= kModeCount) return kDrop;
  return kTable[event][mode];
}

}  // namespace vistrel
}  // namespace fv
