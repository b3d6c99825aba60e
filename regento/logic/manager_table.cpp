/*
 * Decides what the manager does when an event arrives in a given mode. The caller passes both
 * numbers to lookUpCell, which checks them and returns the action to run and the mode to go to.
 * The cells come from a constant array with a row per event and a column per mode, filled through
 * stay and to. Start-up passes through modes 0 and 1; from mode 2 a console key opens one of modes
 * 3 to 6, and the notices that follow lead back to mode 2 or on to mode 7. No state is kept here,
 * so the caller has to hold the current mode.
 */
#include "regento/logic/manager_table.h"

namespace fv {
namespace regento {

namespace {

// Both fields are kNone and not 0, because 0 is a real action (kActionShootingPlanListFirst) and a
// real mode (kModeStartUpFirst). This is why empty cells are written out in the table: a row with
// too few entries would still compile, and the cells left off would become {0, 0}, a request for
// action 0 and a return to mode 0.
constexpr ManagerCell kEmpty{kNone, kNone};
// Runs an action without a change of mode. ShootingPlanListMade in mode 1 gives {2, 65535}: the
// synthesis plan list is requested and the mode stays 1, where its result is awaited. In mode 5
// the map selection and crawler view notices keep the mode in the same way; only events 11, 12, 15
// and 16 lead from there to mode 2.
constexpr ManagerCell stay(ManagerAction action) { return {action, kNone}; }
// The parameters stand in the opposite order to the fields of ManagerCell, whose first member is
// the action. Both members are uint16_t, so a swap inside the braces would compile, while swapped
// arguments in a table row are rejected because the two enums are distinct types. DBRegistKey in
// mode 2 becomes {4, 3}.
constexpr ManagerCell to(ManagerMode mode, ManagerAction action) { return {action, mode}; }

// Aliases that keep each row of the table on one line.
constexpr ManagerCell kStartUp = stay(kActionRefuseStartUp);
// Used for the seven console keys in modes 3 to 6. The mode has to stay as it is, or the running
// operation's notice would meet an empty cell. A zoom key in mode 3 gives {17, 65535}; the mode is
// still 3 when Registered arrives, and that event finds its way to mode 2.
constexpr ManagerCell kBusy = stay(kActionRefuseBusy);
// Found only in the mode 7 column, where the cells of the other events are empty. No cell in that
// column names a next mode, so the table by itself does not lead out of mode 7.
constexpr ManagerCell kInError = stay(kActionRefuseError);

// A notice is awaited only in the mode its request put the manager in; elsewhere it
// meets an empty cell. Console keys are carried out in mode 2 only and refused in every
// other mode.
// clang-format off
constexpr ManagerCell kTable[kEventCount][kModeCount] = {
  //                              kModeStartUpFirst                                  kModeStartUpSecond                                kModeReady                                         kModeRegistering                              kModeTileGeneration                          kModeDisplayChange                           kModeDeletingPlanList                          kModeError
  /* NoEvent                  */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* ShootingPlanListMade     */ {to(kModeStartUpSecond, kActionShootingPlanListSecond), stay(kActionSynthesisPlanList),                 kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* ShootingPlanListFailed   */ {to(kModeError, kActionStartUpEnd),                 to(kModeError, kActionStartUpEnd),                kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* SynthesisPlanListMade    */ {kEmpty,                                            to(kModeReady, kActionStartUpEnd),                kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* SynthesisPlanListFailed  */ {kEmpty,                                            to(kModeError, kActionStartUpEnd),                kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* Registered               */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            to(kModeReady, kActionRegistrationEnd),       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* RegisterFailed           */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            to(kModeError, kActionRegistrationEnd),       kEmpty,                                      kEmpty,                                      kEmpty,                                        kEmpty},
  /* TilesDone                */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       to(kModeReady, kActionTileGenerationEnd),    kEmpty,                                      kEmpty,                                        kEmpty},
  /* TilesFailed              */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       to(kModeReady, kActionTileGenerationEnd),    kEmpty,                                      kEmpty,                                        kEmpty},
  /* MapSelected              */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      stay(kActionDisplayUpdateEnd),               kEmpty,                                        kEmpty},
  /* MapSelectFailed          */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      stay(kActionDisplayUpdateEnd),               kEmpty,                                        kEmpty},
  /* MapAdjusted              */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      to(kModeReady, kActionAdjustmentEnd),        kEmpty,                                        kEmpty},
  /* MapAdjustFailed          */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      to(kModeReady, kActionAdjustmentEnd),        kEmpty,                                        kEmpty},
  /* CrawlerViewMade          */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      stay(kActionDisplayUpdateEnd),               kEmpty,                                        kEmpty},
  /* CrawlerViewFailed        */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      stay(kActionDisplayUpdateEnd),               kEmpty,                                        kEmpty},
  /* SlideDone                */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      to(kModeReady, kActionAdjustmentEnd),        kEmpty,                                        kEmpty},
  /* SlideFailed              */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      to(kModeReady, kActionAdjustmentEnd),        kEmpty,                                        kEmpty},
  /* PlanListDeleted          */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      to(kModeReady, kActionDeletionEnd),            kEmpty},
  /* PlanListDeleteFailed     */ {kEmpty,                                            kEmpty,                                           kEmpty,                                            kEmpty,                                       kEmpty,                                      kEmpty,                                      to(kModeError, kActionDeletionEnd),            kEmpty},
  /* DBRegistKey              */ {kStartUp,                                          kStartUp,                                         to(kModeRegistering, kActionRegistAddData),        kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* TileGenerationKey        */ {kStartUp,                                          kStartUp,                                         to(kModeTileGeneration, kActionMakeTile),          kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* DisplayUpdateKey         */ {kStartUp,                                          kStartUp,                                         to(kModeDisplayChange, kActionDisplayUpdate),      kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* PlanListDelKey           */ {kStartUp,                                          kStartUp,                                         to(kModeDeletingPlanList, kActionDelPlanList),     kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* ArrowKey                 */ {kStartUp,                                          kStartUp,                                         to(kModeDisplayChange, kActionArrow),              kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* ZoomKey                  */ {kStartUp,                                          kStartUp,                                         to(kModeDisplayChange, kActionZoom),               kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
  /* MapChangeKey             */ {kStartUp,                                          kStartUp,                                         to(kModeDisplayChange, kActionMapChange),          kBusy,                                        kBusy,                                       kBusy,                                       kBusy,                                         kInError},
};
// clang-format on

}  // namespace

// Success and failure can share an action: TilesDone and TilesFailed both give {7, 2}, while
// Registered and RegisterFailed both give action 5 but go to modes 2 and 7. Code that must tell
// them apart needs the event as well as the cell. The action has to be compared with kNone before
// it is used, since 65535 lies outside the actions 0 to 18.
ManagerCell lookUpCell(uint16_t event, uint16_t mode) {
  // Both parameters are unsigned, so only the upper bounds need a test. Each is tested on its own:
  // for event 5 and mode 8 the row exists but the column does not, and indexing would read past
  // the end of the row. The result equals a real empty cell, so the caller cannot tell a bad
  // number from an event in the wrong mode.
  if (event >= kEventCount || mode >= kModeCount) return kEmpty;
  // Rows are found by position alone; the names in front of them are comments the compiler does
  // not check. A new event therefore needs the same place in the enum and in the table, and a
  // higher kEventCount. Event 24 (ZoomKey) in mode 2 gives {14, 5}, then event 11 (MapAdjusted) in
  // mode 5 gives {10, 2}; event 11 in mode 2 meets kEmpty.
  return kTable[event][mode];
}

}  // namespace regento
}  // namespace fv
