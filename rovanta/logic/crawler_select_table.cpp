#include "rovanta/logic/crawler_select_table.h"

namespace fv {
namespace rovanta {

namespace {

constexpr SelectTransition kDropped{kNoAction, kNoMode};
constexpr SelectTransition run(SelectAction action, SelectMode next) {
  return {action, static_cast<int16_t>(next)};
}

// Store answers count only while a query is out; requests only while idle.
// clang-format off
constexpr SelectTransition kTable[kEventCount][kModeCount] = {
  //                     kModeIdle                               kModeWaitAnswer
  /* kEventShotWritten */ {kDropped,                              run(kActionReadAnswer, kModeIdle)},
  /* kEventShotFailed  */ {kDropped,                              run(kActionReportFailure, kModeIdle)},
  /* kEventSelect      */ {run(kActionQueryShot, kModeWaitAnswer), kDropped},
  /* kEventSlide       */ {run(kActionQueryNeighbour, kModeWaitAnswer), kDropped},
};
// clang-format on

}  // namespace

std::optional<SelectTransition> lookUpTransition(uint16_t event, uint16_t mode) {
  if (event >= kEventCount || mode >= kModeCount) return std::nullopt;
  return kTable[event][mode];
}

}  // namespace rovanta
}  // namespace fv
