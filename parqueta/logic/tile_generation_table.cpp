#include "parqueta/logic/tile_generation_table.h"

#include <cstddef>

namespace fv {
namespace parqueta {

namespace {

struct Row {
  TileMode mode;
  TileEvent event;
  TileTransition transition;
};

constexpr TileTransition kDropped{kStay, kNoHandler};
constexpr TileTransition stay(TileHandler handler) { return {kStay, handler}; }
constexpr TileTransition to(TileMode mode, TileHandler handler) {
  return {static_cast<int16_t>(mode), handler};
}

// Requests are not read while waiting for a store, so those modes list no request
// events; a cell not listed drops its event.
// clang-format off
constexpr Row kRows[] = {
  {kModeIdle,             kEventMakeTiles,         to(kModeWaitImageData, kHandlerQueryImageStore)},
  {kModeIdle,             kEventPreview,           to(kModeWaitImageData, kHandlerQueryImageStore)},
  {kModeIdle,             kEventClosePreview,      stay(kHandlerClosePreview)},

  {kModeWaitImageData,    kEventImageDataWritten,  stay(kHandlerProcessImageData)},
  {kModeWaitImageData,    kEventImageDataNotFound, to(kModeIdle, kHandlerNoticeFailed)},

  {kModePreviewOpen,      kEventMakeTiles,         to(kModeWaitImageData, kHandlerQueryImageStore)},
  {kModePreviewOpen,      kEventPreview,           stay(kHandlerNoticeDone)},
  {kModePreviewOpen,      kEventClosePreview,      to(kModeIdle, kHandlerClosePreview)},
  {kModePreviewOpen,      kEventPreviewIdle,       stay(kHandlerRedrawPreview)},

  {kModeWaitRegistration, kEventRegistered,        to(kModeIdle, kHandlerNoticeDone)},
  {kModeWaitRegistration, kEventRegisterFailed,    to(kModeIdle, kHandlerNoticeFailed)},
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
static_assert(eachCellOnce(), "two rows for one (mode, event)");

}  // namespace

TileTransition lookUpTransition(uint16_t event, uint16_t mode) {
  for (const Row& row : kRows) {
    if (row.mode == mode && row.event == event) return row.transition;
  }
  return kDropped;
}

}  // namespace parqueta
}  // namespace fv
