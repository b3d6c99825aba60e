// The manager's transition table: for each event (row, 0 to 25) and "Matrix Mode"
// (column, 0 to 7), the action to run and the next mode. Nearly every console key has a
// cell in every mode, so the table is written dense. A dropped cell makes the event a
// failure (mode 7); kNone in the mode keeps the mode.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

#include "common/cycle.h"

namespace fv {
namespace regento {

// The cycle's marker, also for the manager's other values that name nothing.
constexpr uint16_t kNone = fv::kNoCell;

// "Matrix Mode" values, mirrored in the OrchenzaMgrSts mailbox.
enum ManagerMode : uint16_t {
  kModeStartUpFirst = 0,   // image store making the first shooting-plan list
  kModeStartUpSecond = 1,  // second shooting-plan list, then the synthesis plan list
  kModeReady = 2,
  kModeRegistering = 3,
  kModeTileGeneration = 4,
  kModeDisplayChange = 5,
  kModeDeletingPlanList = 6,
  kModeError = 7,
};
constexpr uint16_t kModeCount = 8;

enum ManagerEvent : uint16_t {
  kEventNoEvent = 0,                  // never produced; its row is empty
  kEventShootingPlanListMade = 1,     // image store status 2
  kEventShootingPlanListFailed = 2,   // image store status 3
  kEventSynthesisPlanListMade = 3,    // map store status 6
  kEventSynthesisPlanListFailed = 4,  // map store status 7
  kEventRegistered = 5,               // image store status 0
  kEventRegisterFailed = 6,           // image store status 1
  kEventTilesDone = 7,                // Parqueta result 0
  kEventTilesFailed = 8,              // Parqueta result 1
  kEventMapSelected = 9,              // Vistrel 0
  kEventMapSelectFailed = 10,         // Vistrel 1
  kEventMapAdjusted = 11,             // Vistrel 2, 4, 6
  kEventMapAdjustFailed = 12,         // Vistrel 3, 5, 7
  kEventCrawlerViewMade = 13,         // Blendora 0
  kEventCrawlerViewFailed = 14,       // Blendora 1
  kEventSlideDone = 15,               // Blendora 2
  kEventSlideFailed = 16,             // Blendora 3
  kEventPlanListDeleted = 17,         // map store status 10
  kEventPlanListDeleteFailed = 18,    // map store status 11
  kEventDBRegistKey = 19,
  kEventTileGenerationKey = 20,
  kEventDisplayUpdateKey = 21,
  kEventPlanListDelKey = 22,
  kEventArrowKey = 23,
  kEventZoomKey = 24,
  kEventMapChangeKey = 25,
};
constexpr uint16_t kEventCount = 26;

enum ManagerAction : uint16_t {
  kActionShootingPlanListFirst = 0,
  kActionShootingPlanListSecond = 1,
  kActionSynthesisPlanList = 2,
  kActionStartUpEnd = 3,
  kActionRegistAddData = 4,
  kActionRegistrationEnd = 5,
  kActionMakeTile = 6,
  kActionTileGenerationEnd = 7,
  kActionDisplayUpdate = 8,
  kActionDisplayUpdateEnd = 9,
  kActionAdjustmentEnd = 10,
  kActionDelPlanList = 11,
  kActionDeletionEnd = 12,
  kActionArrow = 13,
  kActionZoom = 14,
  kActionMapChange = 15,
  kActionRefuseStartUp = 16,
  kActionRefuseBusy = 17,
  kActionRefuseError = 18,
};
constexpr uint16_t kActionCount = 19;

// The cell of (event, mode); out of range is a dropped cell.
fv::CycleCell lookUpCell(uint16_t event, uint16_t mode);

}  // namespace regento
}  // namespace fv
