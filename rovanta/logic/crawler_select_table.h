// The transition table of the crawler-select component: for each event and "Matrix
// Mode", the action to run and the next mode. The table lists one row per cell that
// does something; a cell it does not list drops its event.
//
// Thread-safety: constant data.
#pragma once

#include <cstdint>

#include "common/cycle.h"

namespace fv {
namespace rovanta {

// "Matrix Mode" values.
enum SelectMode : uint16_t {
  kModeIdle = 0,        // takes requests
  kModeWaitAnswer = 1,  // a shooting-time query is out; requests stay in their mailboxes
};
constexpr uint16_t kModeCount = 2;

// Events found by the poll of one cycle.
enum SelectEvent : uint16_t {
  kEventShotWritten = 0,  // image store status 8: the shot's records are written
  kEventShotFailed = 1,   // image store status 9
  kEventSelect = 2,       // a select request taken
  kEventSlide = 3,        // a slide request (1 or 2) taken
};
constexpr uint16_t kEventCount = 4;

enum SelectAction : uint16_t {
  kActionReadAnswer = 0,      // uhwProcGetAddData
  kActionQueryShot = 1,       // shooting-time query for the select key
  kActionQueryNeighbour = 2,  // the shot next to the select key
  kActionReportFailure = 3,   // the store failed: the failure notice
};

// The cell of (event, mode); a cell without a row, or out of range, is dropped.
fv::CycleCell lookUpCell(uint16_t event, uint16_t mode);

}  // namespace rovanta
}  // namespace fv
