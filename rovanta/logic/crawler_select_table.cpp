#include "rovanta/logic/crawler_select_table.h"

#include "common/transition_table.h"

namespace fv {
namespace rovanta {

namespace {

constexpr SelectTransition kDropped{kNoAction, kNoMode};
constexpr SelectTransition run(SelectAction action, SelectMode next) {
  return {action, static_cast<int16_t>(next)};
}

// Store answers count only while a query is out; requests only while idle.
// clang-format off
constexpr fv::TransitionRow<SelectMode, SelectEvent, SelectTransition> kRows[] = {
  {kModeIdle,       kEventSelect,      run(kActionQueryShot, kModeWaitAnswer)},
  {kModeIdle,       kEventSlide,       run(kActionQueryNeighbour, kModeWaitAnswer)},

  {kModeWaitAnswer, kEventShotWritten, run(kActionReadAnswer, kModeIdle)},
  {kModeWaitAnswer, kEventShotFailed,  run(kActionReportFailure, kModeIdle)},
};
// clang-format on
static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");

}  // namespace

std::optional<SelectTransition> lookUpTransition(uint16_t event, uint16_t mode) {
  if (event >= kEventCount || mode >= kModeCount) return std::nullopt;
  return fv::findTransition(kRows, mode, event).value_or(kDropped);
}

}  // namespace rovanta
}  // namespace fv
