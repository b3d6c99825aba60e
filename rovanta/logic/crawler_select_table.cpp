#include "rovanta/logic/crawler_select_table.h"

namespace fv {
namespace rovanta {

namespace {

// Store answers count only while a query is out; requests only while idle.
// clang-format off
constexpr fv::CycleRow<SelectMode, SelectEvent> kRows[] = {
  {kModeIdle,       kEventSelect,      to(kModeWaitAnswer, kActionQueryShot)},
  {kModeIdle,       kEventSlide,       to(kModeWaitAnswer, kActionQueryNeighbour)},

  {kModeWaitAnswer, kEventShotWritten, to(kModeIdle, kActionReadAnswer)},
  {kModeWaitAnswer, kEventShotFailed,  to(kModeIdle, kActionReportFailure)},
};
// clang-format on
static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

fv::CycleCell lookUpCell(uint16_t event, uint16_t mode) { return fv::findCell(kRows, mode, event); }

}  // namespace rovanta
}  // namespace fv
