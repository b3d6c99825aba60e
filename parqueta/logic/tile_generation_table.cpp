#include "parqueta/logic/tile_generation_table.h"

namespace fv {
namespace parqueta {

namespace {

// Requests are not read while waiting for a store, so those modes list no request
// events; a cell not listed drops its event.
// clang-format off
constexpr fv::CycleRow<TileMode, TileEvent> kRows[] = {
  {kModeIdle,             kEventMakeTiles,         to(kModeWaitImageData, kActionQueryImageStore)},
  {kModeIdle,             kEventPreview,           to(kModeWaitImageData, kActionQueryImageStore)},
  {kModeIdle,             kEventClosePreview,      stay(kActionClosePreview)},

  {kModeWaitImageData,    kEventImageDataWritten,  stay(kActionProcessImageData)},
  {kModeWaitImageData,    kEventImageDataNotFound, to(kModeIdle, kActionNoticeFailed)},

  {kModePreviewOpen,      kEventMakeTiles,         to(kModeWaitImageData, kActionQueryImageStore)},
  {kModePreviewOpen,      kEventPreview,           stay(kActionNoticeDone)},
  {kModePreviewOpen,      kEventClosePreview,      to(kModeIdle, kActionClosePreview)},
  {kModePreviewOpen,      kEventPreviewIdle,       stay(kActionRedrawPreview)},

  {kModeWaitRegistration, kEventRegistered,        to(kModeIdle, kActionNoticeDone)},
  {kModeWaitRegistration, kEventRegisterFailed,    to(kModeIdle, kActionNoticeFailed)},
};
// clang-format on

static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

fv::CycleCell lookUpCell(uint16_t event, uint16_t mode) { return fv::findCell(kRows, mode, event); }

}  // namespace parqueta
}  // namespace fv
