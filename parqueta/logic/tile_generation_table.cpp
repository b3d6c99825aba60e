/*
 * Keeps the tile cycle's state machine as constant rows, each giving a next mode and a handler for
 * one (mode, event), and answers lookups from them. The rows lead only to kModeIdle and
 * kModeWaitImageData; kModePreviewOpen and kModeWaitRegistration are never a next mode here, so
 * whatever enters them does so outside the table.
 */
#include "parqueta/logic/tile_generation_table.h"

#include "common/transition_table.h"

namespace fv {
namespace parqueta {

namespace {

constexpr TileTransition kDropped{kStay, kNoHandler};
constexpr TileTransition stay(TileHandler handler) { return {kStay, handler}; }
// The mode values 0 to 3 fit int16_t and cannot collide with kStay, which is -1.
constexpr TileTransition to(TileMode mode, TileHandler handler) {
  return {static_cast<int16_t>(mode), handler};
}

// Requests are not read while waiting for a store, so those modes list no request
// events; a cell not listed drops its event.
// clang-format off
constexpr fv::TransitionRow<TileMode, TileEvent, TileTransition> kRows[] = {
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

static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

// The arguments swap places here: callers pass (event, mode), but the rows are keyed (mode,
// event). Both are uint16_t, so the compiler cannot catch a swapped pair.
TileTransition lookUpTransition(uint16_t event, uint16_t mode) {
  return fv::findTransition(kRows, mode, event).value_or(kDropped);
}

}  // namespace parqueta
}  // namespace fv
