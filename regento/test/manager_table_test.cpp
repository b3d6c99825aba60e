// The manager's transition table: one row per cell that is not empty, and a sweep over
// every empty cell showing that the event it stands for sets mode 7 and sends nothing.
#include "regento/logic/manager_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/log.h"
#include "regento/logic/manager_cycle.h"
#include "regento/test/fake_manager_ports.h"

namespace fv {
namespace regento {
namespace {

// Used only in the next_mode column. A cell with S there is still filled, because it has an
// action.
constexpr uint16_t S = kNone;  // the mode stays

// Rows read event, mode, action, next mode: {19, 2, 4, 3} means event 19 in mode 2 gives action 4
// and moves to mode 3, while {19, 0, 16, S} gives action 16 and stays in mode 0.
struct CellRow {
  uint16_t event;
  uint16_t mode;
  uint16_t action;
  uint16_t next_mode;
};

// clang-format off
const CellRow kCells[] = {
  {1, 0, 1, 1}, {1, 1, 2, S},
  {2, 0, 3, 7}, {2, 1, 3, 7},
  {3, 1, 3, 2},
  {4, 1, 3, 7},
  {5, 3, 5, 2},
  {6, 3, 5, 7},
  {7, 4, 7, 2},
  {8, 4, 7, 2},
  {9, 5, 9, S}, {10, 5, 9, S}, {13, 5, 9, S}, {14, 5, 9, S},
  {11, 5, 10, 2}, {12, 5, 10, 2}, {15, 5, 10, 2}, {16, 5, 10, 2},
  {17, 6, 12, 2},
  {18, 6, 12, 7},
  {19, 0, 16, S}, {19, 1, 16, S}, {19, 2, 4, 3},  {19, 3, 17, S}, {19, 4, 17, S}, {19, 5, 17, S}, {19, 6, 17, S}, {19, 7, 18, S},
  {20, 0, 16, S}, {20, 1, 16, S}, {20, 2, 6, 4},  {20, 3, 17, S}, {20, 4, 17, S}, {20, 5, 17, S}, {20, 6, 17, S}, {20, 7, 18, S},
  {21, 0, 16, S}, {21, 1, 16, S}, {21, 2, 8, 5},  {21, 3, 17, S}, {21, 4, 17, S}, {21, 5, 17, S}, {21, 6, 17, S}, {21, 7, 18, S},
  {22, 0, 16, S}, {22, 1, 16, S}, {22, 2, 11, 6}, {22, 3, 17, S}, {22, 4, 17, S}, {22, 5, 17, S}, {22, 6, 17, S}, {22, 7, 18, S},
  {23, 0, 16, S}, {23, 1, 16, S}, {23, 2, 13, 5}, {23, 3, 17, S}, {23, 4, 17, S}, {23, 5, 17, S}, {23, 6, 17, S}, {23, 7, 18, S},
  {24, 0, 16, S}, {24, 1, 16, S}, {24, 2, 14, 5}, {24, 3, 17, S}, {24, 4, 17, S}, {24, 5, 17, S}, {24, 6, 17, S}, {24, 7, 18, S},
  {25, 0, 16, S}, {25, 1, 16, S}, {25, 2, 15, 5}, {25, 3, 17, S}, {25, 4, 17, S}, {25, 5, 17, S}, {25, 6, 17, S}, {25, 7, 18, S},
};
// clang-format on

class TableCell : public ::testing::TestWithParam<CellRow> {};

TEST_P(TableCell, HoldsItsActionAndNextMode) {
  const CellRow& row = GetParam();
  const fv::CycleCell cell = lookUpCell(row.event, row.mode);
  EXPECT_EQ(cell.action, row.action);
  EXPECT_EQ(cell.next_mode, row.next_mode);
}

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// CellRow; without it a failing row would print as raw bytes.
void PrintTo(const CellRow& row, std::ostream* os) {
  *os << "event " << row.event << " mode " << row.mode;
}

INSTANTIATE_TEST_SUITE_P(EveryCellThatIsNotEmpty, TableCell, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<CellRow>& info) {
                           // gtest needs unique names made of letters, digits or underscores.
                           // Event and mode together identify a cell, as in Event19Mode2, so a
                           // pair listed twice in kCells would clash here.
                           return "Event" + std::to_string(info.param.event) + "Mode" +
                                  std::to_string(info.param.mode);
                         });

// The parameterized test checks only the rows in kCells; this count catches a filled cell that has
// no row there. Events 1 to 18 fill 20 cells, and events 19 to 25 fill all 8 modes, 56 more.
TEST(Table, ListsSeventySixCellsThatAreNotEmpty) {
  int filled = 0;
  for (uint16_t event = 0; event < kEventCount; ++event) {
    for (uint16_t mode = 0; mode < kModeCount; ++mode) {
      // The action alone decides whether a cell is empty, since next_mode is also kNone in filled
      // cells that keep the mode.
      if (lookUpCell(event, mode).action != kNone) ++filled;
    }
  }
  EXPECT_EQ(filled, 76);
  // Event 26 and mode 8 lie just past the last listed ones, and a lookup there must give an empty
  // cell.
  EXPECT_EQ(lookUpCell(26, 2).action, kNone);
  EXPECT_EQ(lookUpCell(19, 8).action, kNone);
}

struct EmptyRow {
  uint16_t event;
  // Events 19 to 25 have no row because they are filled in every mode.
  std::vector<uint16_t> modes;
};

// clang-format off
const EmptyRow kEmptyCells[] = {
  {0,  {0, 1, 2, 3, 4, 5, 6, 7}},
  {1,  {2, 3, 4, 5, 6, 7}},
  {2,  {2, 3, 4, 5, 6, 7}},
  {3,  {0, 2, 3, 4, 5, 6, 7}},
  {4,  {0, 2, 3, 4, 5, 6, 7}},
  {5,  {0, 1, 2, 4, 5, 6, 7}},
  {6,  {0, 1, 2, 4, 5, 6, 7}},
  {7,  {0, 1, 2, 3, 5, 6, 7}},
  {8,  {0, 1, 2, 3, 5, 6, 7}},
  {9,  {0, 1, 2, 3, 4, 6, 7}},
  {10, {0, 1, 2, 3, 4, 6, 7}},
  {11, {0, 1, 2, 3, 4, 6, 7}},
  {12, {0, 1, 2, 3, 4, 6, 7}},
  {13, {0, 1, 2, 3, 4, 6, 7}},
  {14, {0, 1, 2, 3, 4, 6, 7}},
  {15, {0, 1, 2, 3, 4, 6, 7}},
  {16, {0, 1, 2, 3, 4, 6, 7}},
  {17, {0, 1, 2, 3, 4, 5, 7}},
  {18, {0, 1, 2, 3, 4, 5, 7}},
};
// clang-format on

TEST(Table, EveryEmptyCellSetsModeSevenAndSendsNothing) {
  int swept = 0;
  for (const EmptyRow& row : kEmptyCells) {
    for (uint16_t mode : row.modes) {
      // Fresh ports and a fresh cycle for each cell keep calls recorded for one cell out of the
      // next one's checks.
      test::FakeManagerPorts ports;
      ManagerCycle cycle(ports);
      fv::ScopedLogCapture cap;
      cycle.reset();
      cycle.enterModeForTest(mode);
      // Drops anything the setup logged, so the exact comparison below sees only what handleEvent
      // writes.
      cap.clear();
      cycle.handleEvent(row.event);
      EXPECT_EQ(cycle.mode(), kModeError) << "event " << row.event << " mode " << mode;
      EXPECT_EQ(ports.mode, 7u) << "event " << row.event << " mode " << mode;
      // The line is expected even when the cell starts in mode 7, as with event 1 in mode 7.
      EXPECT_EQ(cap.text(), "[debug]Matrix Mode = 7\n")
          << "event " << row.event << " mode " << mode;
      EXPECT_TRUE(ports.calls.empty()) << "event " << row.event << " mode " << mode;
      EXPECT_TRUE(ports.completions.empty()) << "event " << row.event << " mode " << mode;
      ++swept;
    }
  }
  // Guards against a mode dropped from the lists: 19 events by 8 modes is 152, less the 20 filled
  // cells.
  EXPECT_EQ(swept, 132);
}

}  // namespace
}  // namespace regento
}  // namespace fv
