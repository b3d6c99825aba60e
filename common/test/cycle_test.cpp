// The shared cycle skeleton: table lookup, the each-cell-once check, the marker, the
// mode change a cell asks for and the deadline wait on an injected clock.
#include "common/cycle.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/log.h"
#include "common/matrix_mode.h"

namespace {

// Zero is a real mode, event and action in this sample, so "no cell" cannot be told by a zero
// value and needs fv::kNoCell.
enum Mode : uint16_t { kIdle = 0, kWait = 1 };
enum Event : uint16_t { kAsk = 0, kAnswer = 1, kCancel = 2 };
enum Action : uint16_t { kSend = 0, kRead = 1, kAcknowledge = 2 };

constexpr fv::CycleRow<Mode, Event> kRows[] = {
    {kIdle, kAsk, fv::to(kWait, kSend)},
    {kWait, kAnswer, fv::to(kIdle, kRead)},
    {kIdle, kCancel, fv::stay(kAcknowledge)},
};
static_assert(fv::eachCellOnce(kRows), "the sample table lists each cell once");

// The first and third rows share a key but differ in their cell and are not neighbours, so the
// check has to compare keys alone, across the whole table.
constexpr fv::CycleRow<Mode, Event> kTwice[] = {
    {kIdle, kAsk, fv::stay(kSend)},
    {kWait, kAsk, fv::stay(kSend)},
    {kIdle, kAsk, fv::to(kWait, kRead)},
};
static_assert(!fv::eachCellOnce(kTwice), "a second row for (kIdle, kAsk) is caught");

TEST(CycleTable, FindsTheListedCellAndDropsEveryOther) {
  struct Case {
    uint16_t mode, event;
    fv::CycleCell cell;
  };
  // A cell's braces hold the action first and the next mode second, the reverse of to(): to(kWait,
  // kSend) equals {kSend, kWait}. stay() fills the next mode with kNoCell.
  const Case cases[] = {
      {kIdle, kAsk, {kSend, kWait}},
      {kWait, kAnswer, {kRead, kIdle}},
      {kIdle, kCancel, {kAcknowledge, fv::kNoCell}},
      {kWait, kAsk, fv::kDroppedCell},     // not listed
      {kIdle, kAnswer, fv::kDroppedCell},  // not listed
      {7, kAsk, fv::kDroppedCell},         // mode outside the table
      {kIdle, 40, fv::kDroppedCell},       // event outside the table
      {fv::kNoCell, fv::kNoCell, fv::kDroppedCell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", event " << c.event);
    EXPECT_EQ(fv::findCell(kRows, c.mode, c.event), c.cell);
  }
}

TEST(CycleTable, TheDenseFormHasTheSameCellsAndDropsOutsideTheGrid) {
  // The grid is indexed by event, then mode, while findCell() takes the mode first.
  constexpr fv::CycleCell kGrid[2][2] = {
      {fv::to(kWait, kSend), fv::kDroppedCell},
      {fv::kDroppedCell, fv::to(kIdle, kRead)},
  };
  for (uint16_t event = 0; event < 2; ++event) {
    for (uint16_t mode = 0; mode < 2; ++mode) {
      EXPECT_EQ(fv::cellOf(kGrid, event, mode), fv::findCell(kRows, mode, event))
          << "event " << event << ", mode " << mode;
    }
  }
  // Event 2 is kCancel, which kRows lists for kIdle. This grid has only two event rows, so the
  // same pair is dropped here, and the loop above stops before it.
  EXPECT_EQ(fv::cellOf(kGrid, 2, 0), fv::kDroppedCell);
  EXPECT_EQ(fv::cellOf(kGrid, 0, 2), fv::kDroppedCell);
}

TEST(CycleCell, OneMarkerForADroppedEventAndAModeThatStays) {
  EXPECT_TRUE(fv::kDroppedCell.dropped());
  EXPECT_FALSE(fv::kDroppedCell.changesMode(kIdle));
  EXPECT_FALSE(fv::stay(kSend).dropped());
  EXPECT_FALSE(fv::stay(kSend).changesMode(kWait));
  EXPECT_TRUE(fv::to(kWait, kSend).changesMode(kIdle));
  // A cell that names the mode the component is already in changes nothing.
  EXPECT_FALSE(fv::to(kWait, kSend).changesMode(kWait));
}

TEST(CycleCell, AModeChangeWritesOneLineAndAStayWritesNone) {
  // Four cells give two lines: the first sets mode 1, the second names the mode already set, the
  // third stays, and the last returns to 0.
  fv::MatrixMode mode;
  fv::ScopedLogCapture capture;
  for (const fv::CycleCell cell :
       {fv::to(kWait, kSend), fv::to(kWait, kRead), fv::stay(kAcknowledge), fv::to(kIdle, kRead)}) {
    if (cell.changesMode(mode.get())) mode.set(cell.next_mode);
  }
  EXPECT_EQ(capture.text(), "[debug]Matrix Mode = 1\n[debug]Matrix Mode = 0\n");
}

TEST(DeadlineWait, ExpiresAtTheLimitAndIsExceededPastIt) {
  fv::CycleClock::time_point now{std::chrono::seconds(100)};
  // The clock reads `now` by reference, so adding to it moves time without sleeping; `now` must
  // outlive the wait.
  fv::DeadlineWait wait([&] { return now; });
  wait.start(std::chrono::milliseconds(500));
  now += std::chrono::milliseconds(499);
  EXPECT_FALSE(wait.expired());
  EXPECT_FALSE(wait.exceeded());
  now += std::chrono::milliseconds(1);
  EXPECT_TRUE(wait.expired());
  EXPECT_FALSE(wait.exceeded());
  // At exactly 500 ms the wait is expired but not exceeded. One nanosecond more tips it, so
  // elapsed time must not be rounded to milliseconds before comparing.
  now += std::chrono::nanoseconds(1);
  EXPECT_TRUE(wait.exceeded());
}

TEST(DeadlineWait, ARestartCountsFromThenAndANewLimitFromTheStart) {
  fv::CycleClock::time_point now{std::chrono::seconds(100)};
  fv::DeadlineWait wait([&] { return now; });
  wait.start(std::chrono::milliseconds(500));
  now += std::chrono::milliseconds(400);
  // Restarting keeps the 500 ms limit. Without the new start, the next check would see 800 ms and
  // expire.
  wait.restart();
  now += std::chrono::milliseconds(400);
  EXPECT_FALSE(wait.expired());
  EXPECT_EQ(wait.elapsed(), std::chrono::milliseconds(400));
  // The start stays put, so the 400 ms already elapsed pass the new 300 ms limit at once.
  wait.setLimit(std::chrono::milliseconds(300));
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(wait.limit(), std::chrono::milliseconds(300));
}

TEST(DeadlineWait, AnEmptyClockFallsBackToTheSteadyClock) {
  fv::DeadlineWait wait{fv::CycleClockSource()};
  // Real time runs here, so the limit is far longer than the test takes.
  wait.start(std::chrono::hours(1));
  EXPECT_FALSE(wait.expired());
  // Taken before wait.now(), since a steady clock never goes back.
  const fv::CycleClock::time_point before = fv::CycleClock::now();
  EXPECT_GE(wait.now(), before);
}

}  // namespace
