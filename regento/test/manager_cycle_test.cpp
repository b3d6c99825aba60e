// The manager's cycle, stepped by hand against a fake outside world: the start-up, the
// seven key checks with their edge cases, the notice readers, the actions, the waits'
// limits and the reset.
#include "regento/logic/manager_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/log.h"
#include "regento/test/fake_manager_ports.h"

namespace fv {
namespace regento {
namespace {

using Calls = std::vector<std::string>;
using Codes = std::vector<uint32_t>;

// The four coordinates are exact in binary and short in decimal, so they print as 35.5, 139.25,
// 35.75 and 139.5 in both the recorded call and the log line.
const TileKey kMakeTiles{1, 1, 7, 35.5, 139.25, 35.75, 139.5, 18};

// Only the operation differs from kMakeTiles, so tests of the kinds compare requests that agree in
// all other values.
TileKey tileKind(uint32_t kind) {
  TileKey k = kMakeTiles;
  k.operation = kind;
  return k;
}

// Drives one cycle by hand. A test puts a key or a notice into m_ports, calls step, and compares
// the log, the calls, the codes and the mode. Time stands still unless advance moves it, so the
// limits can be met to the millisecond.
class ManagerCycleTest : public ::testing::Test {
 protected:
  // After this the cycle is in mode 0 with nothing asked for; a test that wants the start-up calls
  // activate itself, the others jump to a mode.
  void SetUp() override { m_cycle.reset(); }

  // Mode 2 as after a good start-up, with nothing recorded.
  void ready() {
    // Enters the mode directly instead of playing the three start-up answers. Records are cleared
    // afterwards, while keys and notices set before the call stay in their mailboxes.
    m_cycle.enterModeForTest(kModeReady);
    m_ports.clearRecords();
  }
  void step(int cycles = 1) {
    for (int i = 0; i < cycles; ++i) m_cycle.execute();
  }
  // Moves the clock only; a limit that has run out shows its effect at the next step.
  void advance(std::chrono::milliseconds by) { m_now += by; }
  // The console's tile-set key is taken and sent on, not answered at once.
  void askForTileSetExpectingItSentOn() {
    m_ports.tile_key = kMakeTiles;
    step();
    // The whole list is compared, so a caller must have cleared the records first. The key is
    // written back before the request goes out.
    EXPECT_EQ(m_ports.calls,
              (Calls{"usSetGuiReqTileGenerationKey(0, 0, 0, 0, 0, 0, 0, 18)",
                     "usSetTileGenerateReqMakeTile(1, 1, 7, 35.5, 139.25, 35.75, 139.5, 18)"}));
    EXPECT_EQ(m_cycle.mode(), kModeTileGeneration);
  }
  // The stores answer the start-up's three lists, the synthesis list with this status.
  void answerStartUp(uint32_t synthesis_status = 6) {
    // Each answer needs its own step, because the next list is asked for only when the one before
    // is answered. The cycle empties the mailbox in between, so the equal pair {2, 0} counts as a
    // second answer.
    m_ports.notices[kAddDBNotice] = {2, 0};
    step();
    m_ports.notices[kAddDBNotice] = {2, 0};
    step();
    // Status 6 ends the start-up in mode 2 with code 0; status 7 ends it in mode 7 with code 1.
    m_ports.notices[kMapDataDBNotice] = {synthesis_status, 0};
    step();
  }

  test::FakeManagerPorts m_ports;
  // The clock the cycle reads. It and m_ports are declared before m_cycle because members are
  // built in order and the cycle is given both.
  WaitClock::time_point m_now{};
  // The lambda reads m_now at each call, so an advance is seen by waits that are already running.
  ManagerCycle m_cycle{m_ports, {[this] { return m_now; }}};
};

// A table's test: the fixture with one row of the table as its parameter.
template <typename Row>
class RowTest : public ManagerCycleTest, public ::testing::WithParamInterface<Row> {};

// A row prints as its name, so that the test list and a failure say which case it is.
template <typename Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os) {
  // The trailing return type drops this template for types without a name member, so a plain
  // number used as a parameter keeps its usual printing. Its type is that of os, the last operand
  // of the comma.
  return os << row.name;
}
// GoogleTest puts this into the test's name, so the names in one table must differ and hold only
// letters, digits and underscores.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// The line of a completion code posted with no detail.
std::string completionLine(uint32_t code) {
  // Fits only codes without a detail of their own. An answered deletion carries one, as in param1
  // = 10,param2 = 3, and cannot be compared with this line.
  return "[debug]usSetOrchenzaMgrCompNotice(),param1 = " + std::to_string(code) +
         ",param2 = 4294967295\n";
}

// --- start-up ------------------------------------------------------------------------

TEST_F(ManagerCycleTest, StartUpAsksForTheThreeListsAndEndsReadyWithCodeZero) {
  // The capture opens before activate, because the first list is asked for there and not in a
  // later step.
  fv::ScopedLogCapture cap;
  m_cycle.activate();
  EXPECT_EQ(cap.text(),
            "[debug]Matrix Mode = 0\n"
            "[debug]usSetAddDBReqMakeShootingPlanList = 0, Param = 1\n");

  cap.clear();
  // The detail 5 appears in the log line but has no effect: status 2 alone moves the start-up on.
  m_ports.notices[kAddDBNotice] = {2, 5};
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice() = 2, 5\n"
            "[debug]Matrix Mode = 1\n"
            "[debug]usSetAddDBReqMakeShootingPlanList = 0, Param = 2\n");
  // Had the notice stayed, the next cycle would take it for the answer to the second list.
  EXPECT_EQ(m_ports.notices[kAddDBNotice], fv::NoticePair());

  m_ports.notices[kAddDBNotice] = {2, 6};
  step();
  // The second answer does not change the mode; it only sends the request for the synthesis list,
  // which the calls compared below confirm.
  EXPECT_EQ(m_cycle.mode(), kModeStartUpSecond);

  cap.clear();
  m_ports.notices[kMapDataDBNotice] = {6, 0};
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetMapDataDBNotice() = 6, 0\n"
            "[debug]Matrix Mode = 2\n"
            "[debug]usSetOrchenzaMgrCompNotice(),param1 = 0,param2 = 4294967295\n");
  // No key is set in this test, so the three requests are all that is recorded.
  EXPECT_EQ(m_ports.calls,
            (Calls{"usSetAddDBReqMakeShootingPlanList(1)", "usSetAddDBReqMakeShootingPlanList(2)",
                   "usSetMapDBReqMakeSynthesisPlanList(1)"}));
  EXPECT_EQ(m_ports.completions, (Codes{0}));
  // The cycle's own mode and the published one are separate values; this checks the one the
  // console would read.
  EXPECT_EQ(m_ports.mode, 2u);
}

TEST_F(ManagerCycleTest, StartUpWithTheImageStoreAbsentWritesTheThreeLinesAndPostsNothing) {
  m_ports.absent = {"m_AddDBReqMakeShootingPlanListCons"};
  fv::ScopedLogCapture cap;
  m_cycle.activate();
  // The failure shows within activate, without a step. A start-up request that cannot be sent goes
  // to mode 7 without a code, whereas a failed synthesis list posts code 1.
  EXPECT_EQ(cap.text(),
            "[debug]Matrix Mode = 0\n"
            "[nil]m_AddDBReqMakeShootingPlanListCons is not assigned\n"
            "[debug]Matrix Mode = 7\n");
  EXPECT_TRUE(m_ports.completions.empty());
  EXPECT_EQ(m_ports.mode, 7u);
}

TEST_F(ManagerCycleTest, StartUpFailuresPostCodeOneAndKeysMeanwhileAreRefusedWithTwentyThree) {
  m_cycle.activate();
  m_ports.zoom_key = {0, 1};
  fv::ScopedLogCapture cap;
  step();
  // The code is posted before the error line is written, and the start-up goes on waiting in mode
  // 0.
  EXPECT_EQ(cap.text(),
            "[debug]usSetOrchenzaMgrCompNotice(),param1 = 23,param2 = 4294967295\n"
            "[ERROR MESSEGE]This request can not be accepted because it is in the start process\n");
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);

  answerStartUp(7);
  EXPECT_EQ(m_cycle.mode(), kModeError);
  // 23 comes from the refused zoom key, 1 from synthesis status 7. The refusal did not keep the
  // start-up from taking its three answers.
  EXPECT_EQ(m_ports.completions, (Codes{23, 1}));
}

// After a start-up that failed in mode 1 and was run again, the first run's second
// shooting-plan list is still out; its answer must not move the second run on.
TEST_F(ManagerCycleTest, AStartUpRunAgainDropsTheAnswerOfTheRunBefore) {
  m_cycle.setErrorRecovery(std::chrono::milliseconds(3000));
  m_cycle.activate();
  m_ports.notices[kAddDBNotice] = {2, 0};
  step();
  // No tile request is waiting, so even a status of success is out of place here.
  m_ports.notices[kTileGenerateNotice] = {0, 1};  // unexpected: mode 7
  step();
  ASSERT_EQ(m_cycle.mode(), kModeError);
  advance(std::chrono::milliseconds(3000));
  step();
  // Now two answers to the same operation are due: the second list of the first run and the first
  // list of this run.
  ASSERT_EQ(m_cycle.mode(), kModeStartUpFirst);

  m_ports.clearRecords();
  fv::ScopedLogCapture cap;
  // Both runs ask through the same operation and the notice does not say which request it answers,
  // so the first answer to arrive is counted for the oldest request.
  m_ports.notices[kAddDBNotice] = {2, 8};
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice() = 2, 8\n"
            "[warning]GetAddDBNotice():late answer to usSetAddDBReqMakeShootingPlanList() "
            "dropped\n");
  // A dropped answer must still be emptied, or it would be read again in the next cycle and pass
  // for the awaited one.
  EXPECT_EQ(m_ports.notices[kAddDBNotice], fv::NoticePair());
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);
  EXPECT_TRUE(m_ports.calls.empty());

  // The second answer belongs to this run: mode 1 follows and the list with parameter 2 is asked
  // for.
  m_ports.notices[kAddDBNotice] = {2, 9};
  step();
  EXPECT_EQ(m_cycle.mode(), kModeStartUpSecond);
  EXPECT_EQ(m_ports.calls, (Calls{"usSetAddDBReqMakeShootingPlanList(2)"}));
}

// --- the key checks ---------------------------------------------------------------

TEST_F(ManagerCycleTest, RegisterTextOfSeventySixCharactersIsTakenSeventySevenIsRefusedEachCycle) {
  ready();
  fv::ScopedLogCapture cap;
  m_ports.regist_text = std::string(77, 'a');
  // Two steps give two lines, because an overlong text stays in the mailbox and is not remembered
  // as handled.
  step(2);
  EXPECT_EQ(cap.text(),
            "[error]blGuiReqDBRegistKeyCheck():input string over\n"
            "[error]blGuiReqDBRegistKeyCheck():input string over\n");
  EXPECT_EQ(m_cycle.mode(), kModeReady);

  cap.clear();
  // 76 is the last length allowed. The calls show the request alone, since the register key is not
  // written back.
  m_ports.regist_text = std::string(76, 'b');
  step();
  EXPECT_EQ(cap.text(), "[debug]Matrix Mode = 3\n[debug]usSetAddDBReqRegistAddData = 0, Param = " +
                            std::string(76, 'b') + "\n");
  EXPECT_EQ(m_ports.calls, (Calls{"usSetAddDBReqRegistAddData(" + std::string(76, 'b') + ")"}));
}

TEST_F(ManagerCycleTest, RegisterTextCountsCharactersNotBytes) {
  ready();
  std::string text;
  // This makes 228 bytes, far over the limit if bytes were counted, but exactly 76 characters.
  for (int i = 0; i < 76; ++i) text += "\xe5\x9c\xb0";  // 76 three-byte characters
  m_ports.regist_text = text;
  step();
  EXPECT_EQ(m_cycle.mode(), kModeRegistering);
}

TEST_F(ManagerCycleTest, TheSameRegisterTextTwiceIsOneEventAlsoWhenTheFirstWasRefused) {
  // Mode 4 is busy with another request, so the text is refused with code 24.
  m_cycle.enterModeForTest(kModeTileGeneration);
  m_ports.regist_text = "plan-a";
  step();
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  m_cycle.enterModeForTest(kModeReady);
  // The text still lies in the mailbox and the manager is ready, yet nothing happens in three
  // cycles: a text counts as new only when it differs from the last one seen.
  step(3);
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  // The text is remembered although it was refused; that is what keeps the three steps above
  // quiet.
  EXPECT_EQ(m_cycle.lastRegistText(), "plan-a");
}

TEST_F(ManagerCycleTest, TileRequestChecks) {
  struct Row {
    TileKey key;
    const char* line;  // "" when the key is taken or is no request
    bool taken;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows walk the edges. Zoom level 21 is taken and 22 refused; all zeros with 18 is the empty
  // key, but with 17 it is an error. Operations 0 and 4, plan number 0 and a coordinate of 0.0 are
  // refused. The last row shows that a coordinate is only compared with zero: not-a-number and
  // -1.0 both pass.
  const Row rows[] = {
      {{1, 1, 7, 35.5, 139.25, 35.75, 139.5, 21}, "", true},
      {{1, 1, 7, 35.5, 139.25, 35.75, 139.5, 22},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 1, 1, 7, 35.5, 139.25, "
       "35.75, "
       "139.5, 22, \n",
       false},
      {{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 18}, "", false},
      {{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 17},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 0, 0, 0, 0, 0, 0, 0, 17, \n",
       false},
      {{0, 1, 7, 35.5, 139.25, 35.75, 139.5, 18},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 0, 1, 7, 35.5, 139.25, "
       "35.75, "
       "139.5, 18, \n",
       false},
      {{4, 1, 7, 1, 1, 1, 1, 18},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 4, 1, 7, 1, 1, 1, 1, 18, \n",
       false},
      {{1, 1, 0, 1, 1, 1, 1, 18},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 1, 1, 0, 1, 1, 1, 1, 18, \n",
       false},
      {{1, 1, 7, 1, 0.0, 1, 1, 18},
       "[error]blGuiReqTileGenerateKeyCheck():input parameter error = 1, 1, 7, 1, 0, 1, 1, 18, \n",
       false},
      {{1, 3, 7, nan, -1.0, 1, 1, 17}, "", true},  // left to Parqueta's own check
  };
  for (const Row& row : rows) {
    // A taken row leaves mode 4 and a pending request behind, and the reset keeps them from
    // deciding the next row.
    m_cycle.reset();
    ready();
    m_ports.tile_key = row.key;
    fv::ScopedLogCapture cap;
    step();
    if (row.taken) {
      EXPECT_EQ(m_cycle.mode(), kModeTileGeneration) << row.key.zoom_level;
      // The front entry is the write-back, which has to come before the request to the tile
      // generator.
      EXPECT_EQ(m_ports.calls.front(), "usSetGuiReqTileGenerationKey(0, 0, 0, 0, 0, 0, 0, 18)");
    } else {
      EXPECT_EQ(cap.text(), row.line);
      EXPECT_EQ(m_cycle.mode(), kModeReady);
      // An empty list also means that a refused key was not written back; the next row overwrites
      // it.
      EXPECT_TRUE(m_ports.calls.empty());
    }
  }
}

using TileRepeat = RowTest<uint32_t>;

// Kind 1 makes a tile set (8), 2 shows the preview (4), 3 closes it (6).
TEST_P(TileRepeat, ARepeatAfterASuccessIsAnsweredAtOnceByTheNoticesKind) {
  const uint32_t kind = GetParam();
  // For example kind 2: the notice {0, 2} ends with code 4, and the repeat must post 4 again.
  const uint32_t done = kind == 1 ? 8 : kind == 2 ? 4 : 6;
  ready();
  m_ports.tile_key = tileKind(kind);
  step();
  // Status 0 is success and the detail carries the kind, from which the code is chosen.
  m_ports.notices[kTileGenerateNotice] = {0, kind};
  step();
  ASSERT_EQ(m_ports.completions, (Codes{done}));
  ASSERT_EQ(m_cycle.mode(), kModeReady);

  m_ports.clearRecords();
  // The key has to be set again because the first request wrote it back to its empty value.
  m_ports.tile_key = tileKind(kind);
  fv::ScopedLogCapture cap;
  step();
  // No mode line appears, so the repeat does not pass through mode 4.
  EXPECT_EQ(cap.text(), completionLine(done));
  // The key is written back though no request follows; otherwise the console's key would be
  // answered again each cycle.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetGuiReqTileGenerationKey(0, 0, 0, 0, 0, 0, 0, 18)"}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

// The parameter is a plain number without a name member, so rowName cannot serve here and the
// tests are numbered from 0.
INSTANTIATE_TEST_SUITE_P(EachKind, TileRepeat, ::testing::Values(1u, 2u, 3u));

TEST_F(ManagerCycleTest, ARepeatAfterAFailureIsSentToParquetaAgain) {
  ready();
  m_ports.tile_key = kMakeTiles;
  step();
  // Status 1 with kind 1 is a failed tile set: code 9.
  m_ports.notices[kTileGenerateNotice] = {1, 1};
  step();
  ASSERT_EQ(m_ports.completions, (Codes{9}));

  m_ports.clearRecords();
  // The values equal those of the request before. They go out again because an at-once answer
  // needs a success as the last result.
  askForTileSetExpectingItSentOn();
  m_ports.notices[kTileGenerateNotice] = {0, 1};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{8}));
}

// A request that was refused was never carried out, so the same values later are a
// new request, not a repetition.
TEST_F(ManagerCycleTest, ATileRequestRefusedAndSentAgainIsCarriedOut) {
  m_cycle.enterModeForTest(kModeRegistering);
  m_ports.tile_key = kMakeTiles;
  step();
  // Mode 3 refuses the key with 24, and the values must not be kept as the last request carried
  // out.
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  ready();
  m_ports.tile_key = kMakeTiles;
  step();
  EXPECT_EQ(m_cycle.mode(), kModeTileGeneration);
  EXPECT_EQ(m_ports.calls.back(),
            "usSetTileGenerateReqMakeTile(1, 1, 7, 35.5, 139.25, 35.75, 139.5, 18)");
}

TEST_F(ManagerCycleTest, DisplayUpdateChecks) {
  ready();
  fv::ScopedLogCapture cap;
  m_cycle.enterModeForTest(kModeReady);
  m_ports.display_key = {0, 3, 0};
  step();
  // (0, 3, 0) is the empty value, so there is neither a request nor a write-back.
  EXPECT_EQ(m_ports.calls, Calls{});

  // Source 2 needs a number in the third place and is refused with 0. The log line shows only the
  // last two values, not the map number 5.
  m_ports.display_key = {5, 2, 0};
  cap.clear();
  step(2);
  EXPECT_EQ(cap.text(),
            "[error]blGuiReqDispUpDateKeyCheck():input parameter error = 2, 0\n"
            "[error]blGuiReqDispUpDateKeyCheck():input parameter error = 2, 0\n");
  // Source 3 belongs to the empty key alone; a number beside it makes the key an error.
  m_ports.display_key = {0, 3, 4};
  cap.clear();
  step();
  EXPECT_EQ(cap.text(), "[error]blGuiReqDispUpDateKeyCheck():input parameter error = 3, 4\n");

  // A synthesis sent earlier leaves its source selected; (0, 0, 0) clears it, no event.
  m_ports.display_key = {0, 1, 0};
  step();
  // The answer ends the update, but the selected source stays at 1 until another key changes it.
  m_ports.notices[kCrawlerViewNotice] = {0, 1};
  step();
  ASSERT_EQ(m_cycle.subViewSelect(), 1u);
  m_ports.clearRecords();
  m_ports.display_key = {0, 0, 0};
  cap.clear();
  step();
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_cycle.subViewSelect(), 0u);
  // The key is taken and written back, yet no request is sent and the mode does not change.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetGuiReqDisplayUpdateKey(0, 3, 0)"}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

TEST_F(ManagerCycleTest, PlanListDeleteTakesAnyNumberButZero) {
  ready();
  // One below 4294967295, the value used elsewhere for no detail, and still an ordinary plan list
  // number.
  m_ports.plan_list_del_key = 4294967294u;
  m_ports.notices[kMapDataDBNotice] = {0, 0};  // Parqueta's: left in the mailbox
  step();
  EXPECT_EQ(m_ports.calls, (Calls{"usSetGuiReqSynthesisPlanListDelKey(0)",
                                  "usSetMapDBReqDelSynthesisPlanList(4294967294)"}));
  // A map store notice with status 0 is neither logged nor emptied, also while a deletion is
  // awaited.
  EXPECT_EQ(m_ports.notices[kMapDataDBNotice], (fv::NoticePair{0, 0}));
  m_ports.notices[kMapDataDBNotice] = {10, 3};
  fv::ScopedLogCapture cap;
  // The detail 3 is passed on as it came; it is not compared with the number asked for,
  // 4294967294.
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetMapDataDBNotice() = 10, 3\n"
            "[debug]Matrix Mode = 2\n"
            "[debug]usSetOrchenzaMgrCompNotice(),param1 = 10,param2 = 3\n");
  EXPECT_EQ(m_ports.completion, (fv::NoticePair{10, 3}));
}

TEST_F(ManagerCycleTest, ArrowChecks) {
  struct Row {
    PairKey key;
    const char* line;
    uint16_t mode_after;
    const char* request;  // "" for none
  };
  // The first value picks the map (0) or the crawler view (1), the second the direction. Direction
  // 0 is no request, and 5 or a first value of 2 is an error. With no view selected, {1, 4} enters
  // mode 5 and ends at once with 22, while {1, 2} is sent on.
  const Row rows[] = {
      {{1, 4},
       "[debug]Matrix Mode = 5\n"
       "[error]uhwProcReqArrow():m_uwSubViewSelect = 0\n"
       "[debug]Matrix Mode = 2\n"
       "[debug]usSetOrchenzaMgrCompNotice(),param1 = 22,param2 = 4294967295\n",
       kModeReady,
       ""},
      {{2, 1}, "[error]blGuiReqArrowKeyCheck():input parameter error = 2, 1\n", kModeReady, ""},
      {{0, 5}, "[error]blGuiReqArrowKeyCheck():input parameter error = 0, 5\n", kModeReady, ""},
      {{1, 0}, "", kModeReady, ""},
      {{0, 4},
       "[debug]Matrix Mode = 5\n[debug]usSetMapImageReqScroll = 0, Param = 4\n",
       kModeDisplayChange,
       "usSetMapImageReqScroll(4)"},
      {{1, 2},
       "[debug]Matrix Mode = 5\n[debug]usSetCrawlerViewReqSlide = 0, Param = 2\n",
       kModeDisplayChange,
       "usSetCrawlerViewReqSlide(2)"},
  };
  for (const Row& row : rows) {
    // Rows that send a request end in mode 5, where the next arrow would be refused as busy.
    m_cycle.reset();
    ready();
    m_ports.arrow_key = row.key;
    fv::ScopedLogCapture cap;
    step();
    EXPECT_EQ(cap.text(), row.line) << row.key.first << ", " << row.key.second;
    EXPECT_EQ(m_cycle.mode(), row.mode_after) << row.key.first << ", " << row.key.second;
    // Rows without a request may leave calls empty, and back() on an empty vector is undefined.
    if (*row.request) {
      EXPECT_EQ(m_ports.calls.back(), row.request);
    }
  }
}

TEST_F(ManagerCycleTest, ScrollAndSlideEndWithTheirCodes) {
  ready();
  m_ports.arrow_key = {0, 4};
  step();
  // Status 3 posts 15, the code of a failed scroll. The manager returns to mode 2, not 7, so the
  // slide below can follow directly.
  m_ports.notices[kMapImageNotice] = {3, 4294967295u};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{15}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);

  m_ports.arrow_key = {1, 1};
  step();
  m_ports.notices[kCrawlerViewNotice] = {2, 2};
  step();
  // The records are not cleared between the two requests, so 21 for the slide stands after 15.
  EXPECT_EQ(m_ports.completions, (Codes{15, 21}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  // The slide shares its mailbox with the synthesis, so its mark must be gone before the next
  // crawler view notice arrives.
  EXPECT_EQ(m_cycle.slidePending(), false);
}

TEST_F(ManagerCycleTest, ZoomChecksAndItsEnd) {
  ready();
  fv::ScopedLogCapture cap;
  // An arrow key may have 1 in the first place, a zoom key may not; the second value must be 1 or
  // 2.
  m_ports.zoom_key = {1, 1};
  step();
  m_ports.zoom_key = {0, 3};
  step();
  EXPECT_EQ(cap.text(),
            "[error]blGuiReqZoomKeyCheck():input parameter error = 1, 1\n"
            "[error]blGuiReqZoomKeyCheck():input parameter error = 0, 3\n");
  cap.clear();
  m_ports.zoom_key = {0, 2};
  step();
  EXPECT_EQ(cap.text(), "[debug]Matrix Mode = 5\n[debug]usSetMapImageReqAdjZoom = 0, Param = 2\n");
  // One write-back for three keys: the two refused for their values were not written back, only
  // {0, 2} was.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetGuiReqZoomKey(0, 0)", "usSetMapImageReqAdjZoom(2)"}));
  m_ports.notices[kMapImageNotice] = {5, 4294967295u};
  step();
  // Status 5 is the failed zoom, and it too leads back to mode 2.
  EXPECT_EQ(m_ports.completions, (Codes{17}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

TEST_F(ManagerCycleTest, MapChangesAfterAReset) {
  ready();
  fv::ScopedLogCapture cap;
  // After a reset the remembered kind is 0, so (0, 0) is no change and nothing is sent.
  m_ports.map_change_key = {0, 0};
  step();
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  m_ports.map_change_key = {0, 1};
  step();
  // Only the request is listed, as the map change key has no write-back and (0, 1) stays in the
  // mailbox.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetMapImageReqAdjMapChange(1)"}));
  m_ports.notices[kMapImageNotice] = {6, 4294967295u};
  step();
  step();  // (0, 1) again is nothing
  EXPECT_EQ(m_ports.calls.size(), 1u);
  // 0 was nothing at the start, but is now a change from the remembered 1.
  m_ports.map_change_key = {0, 0};
  step();
  EXPECT_EQ(m_ports.calls.back(), "usSetMapImageReqAdjMapChange(0)");
  // The faulty key is set while the answer to the change is still due: status 7 ends that change
  // with code 19, and the key is reported as an error.
  m_ports.map_change_key = {1, 0};
  cap.clear();
  m_ports.notices[kMapImageNotice] = {7, 4294967295u};
  step(2);
  EXPECT_EQ(m_ports.completions, (Codes{18, 19}));
  // Only the text from the last error line on is compared, because the lines of the notice stand
  // before it.
  EXPECT_EQ(cap.text().substr(cap.text().rfind("[error]")),
            "[error]blGuiReqMapChangeKeyCheck():input parameter error = 1, 0\n");
}

TEST_F(ManagerCycleTest, AMapChangeRefusedIsNotTakenAgainWhileTheConsoleKeepsTheKind) {
  m_cycle.enterModeForTest(kModeDisplayChange);
  m_ports.map_change_key = {0, 1};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  ready();
  step(2);
  // The refused kind 1 was remembered. The key cannot be written back, so without this it would be
  // refused or taken anew each cycle.
  EXPECT_TRUE(m_ports.calls.empty());
}

TEST_F(ManagerCycleTest, ConsoleKeysArePolledInTheirOrderOnePerCycle) {
  ready();
  // Set first but polled later: the deletion key comes before the zoom key in the cycle's order.
  m_ports.zoom_key = {0, 1};
  m_ports.plan_list_del_key = 3;
  step();
  EXPECT_EQ(m_ports.calls.back(), "usSetMapDBReqDelSynthesisPlanList(3)");
  step();
  // The second step finds mode 6, so the zoom key is refused with 24.
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  // A key refused because the manager is busy is written back, unlike one refused for its values.
  EXPECT_EQ(m_ports.zoom_key.second, 0u);
}

TEST_F(ManagerCycleTest, AConsoleKeyWhoseGuardFailsIsSkipped) {
  ready();
  m_ports.absent = {"m_GuiReqDBRegistKeyCons", "m_GuiReqTileGenerationKeyCons"};
  m_ports.zoom_key = {0, 2};
  fv::ScopedLogCapture cap;
  step();
  // The two failed guards cost one line each, and the polling goes on to the zoom key within the
  // same cycle.
  EXPECT_EQ(cap.text(),
            "[nil]m_GuiReqDBRegistKeyCons is not assigned\n"
            "[nil]m_GuiReqTileGenerationKeyCons is not assigned\n"
            "[debug]Matrix Mode = 5\n[debug]usSetMapImageReqAdjZoom = 0, Param = 2\n");
}

// --- notices -----------------------------------------------------------------------

TEST_F(ManagerCycleTest, NoticesOfOtherClientsAreLeftAndBadOnesLoggedEveryCycle) {
  m_cycle.enterModeForTest(kModeTileGeneration);
  fv::ScopedLogCapture cap;
  // Status 6 is valid in this mailbox but answers nothing the manager asks for, so it stays
  // without a line.
  m_ports.notices[kAddDBNotice] = {6, 12};
  step();
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_ports.notices[kAddDBNotice], (fv::NoticePair{6, 12}));

  m_ports.notices[kAddDBNotice] = {10, 0};
  // Status 10 is out of range. The notice is left in place and therefore reported once in each of
  // the two cycles.
  step(2);
  EXPECT_EQ(cap.text(),
            "[error]GetAddDBNotice():input parameter error = 10, 0\n"
            "[error]GetAddDBNotice():input parameter error = 10, 0\n");
  EXPECT_EQ(m_ports.notices[kAddDBNotice], (fv::NoticePair{10, 0}));
  // Emptied by hand, or its error line would also appear in the next capture.
  m_ports.notices[kAddDBNotice] = fv::NoticePair();

  cap.clear();
  // The detail of a tile notice is a kind from 1 to 3, so 4 is an error even with status 0.
  m_ports.notices[kTileGenerateNotice] = {0, 4};
  step();
  EXPECT_EQ(cap.text(), "[error]GetTileGenerateNotice():input parameter error = 0, 4\n");
  m_ports.notices[kTileGenerateNotice] = {1, 2};
  step();
  // No tile key was set in this test, so code 5 can only come from the notice's own detail, 2,
  // with status 1.
  EXPECT_EQ(m_ports.completions, (Codes{5}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  EXPECT_EQ(m_cycle.lastTileDetail(), 2u);
}

TEST_F(ManagerCycleTest, ErrorBoundsOfTheOtherMailboxes) {
  fv::ScopedLogCapture cap;
  // 12 and 8 lie just above 11 and 7, which other tests here see accepted. Reporting a bad notice
  // does not end the cycle, so all three lines come from one step.
  m_ports.notices[kMapDataDBNotice] = {12, 1};
  m_ports.notices[kMapImageNotice] = {8, 4294967295u};
  m_ports.notices[kCrawlerViewNotice] = {4, 2};
  step();
  EXPECT_EQ(cap.text(),
            "[error]GetMapDataDBNotice():input parameter error = 12, 1\n"
            "[error]GetMapImageNotice():input parameter error = 8, 4294967295\n"
            "[error]GetCrawlerViewNotice():input parameter error = 4, 2\n");
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);
}

// The stores' mailboxes are shared, and their other clients are answered with the
// manager's statuses too (a photo registration from the command line gets 0 or 1).
struct LeftRow {
  const char* name;
  // A plain function pointer; lambdas without a capture convert to it, so a row can hold its own
  // arrangement.
  void (*arrange)(test::FakeManagerPorts& ports);  // a request of the manager's, or none
  NoticeSource store;
  fv::NoticePair notice;
  const char* line;
};

using StoreNoticeNotOurs = RowTest<LeftRow>;

TEST_P(StoreNoticeNotOurs, IsLeftForItsOwnerWithOneLine) {
  const LeftRow& row = GetParam();
  ready();
  row.arrange(m_ports);
  step();
  // The mode depends on the arrangement: 2 with no request, 3 while registering, 4 while tiles are
  // made.
  const uint16_t mode = m_cycle.mode();
  m_ports.clearRecords();

  fv::ScopedLogCapture cap;
  m_ports.notices[row.store] = row.notice;
  // Twenty cycles must give a single line: a notice left for another client is remembered after it
  // was logged once.
  step(20);
  EXPECT_EQ(cap.text(), row.line);
  EXPECT_EQ(m_ports.notices[row.store], row.notice);
  EXPECT_EQ(m_cycle.mode(), mode);
  EXPECT_EQ(m_ports.completions, Codes{});

  // Its owner takes it; the next such notice gets its own line.
  cap.clear();
  m_ports.notices[row.store] = fv::NoticePair();
  // The cycle has to see the mailbox empty once. Without this step the equal pair below would look
  // like the notice already logged.
  step();
  m_ports.notices[row.store] = row.notice;
  step(3);
  EXPECT_EQ(cap.text(), row.line);
  EXPECT_EQ(m_cycle.mode(), mode);
}

// For rows in which the manager has sent no request.
void nothing(test::FakeManagerPorts&) {}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BothStores, StoreNoticeNotOurs,
    ::testing::Values(
        LeftRow{"ImageStoreRegistrationWhileReady", nothing, kAddDBNotice, {0, 4},
                "[debug]GetAddDBNotice() = 0, 4:no usSetAddDBReqRegistAddData() of ours is waiting, left for another client\n"},
        LeftRow{"ImageStorePlanListWhileReady", nothing, kAddDBNotice, {3, 0},
                "[debug]GetAddDBNotice() = 3, 0:no usSetAddDBReqMakeShootingPlanList() of ours is waiting, left for another client\n"},
        LeftRow{"ImageStorePlanListWhileRegistering", [](test::FakeManagerPorts& p) { p.regist_text = "plan-a"; },
                kAddDBNotice, {2, 0},
                "[debug]GetAddDBNotice() = 2, 0:no usSetAddDBReqMakeShootingPlanList() of ours is waiting, left for another client\n"},
        LeftRow{"MapStoreSynthesisListWhileReady", nothing, kMapDataDBNotice, {6, 0},
                "[debug]GetMapDataDBNotice() = 6, 0:no usSetMapDBReqMakeSynthesisPlanList() of ours is waiting, left for another client\n"},
        LeftRow{"MapStoreDeletionWhileReady", nothing, kMapDataDBNotice, {11, 3},
                "[debug]GetMapDataDBNotice() = 11, 3:no usSetMapDBReqDelSynthesisPlanList() of ours is waiting, left for another client\n"},
        LeftRow{"MapStoreDeletionWhileMakingTiles", [](test::FakeManagerPorts& p) { p.tile_key = kMakeTiles; },
                kMapDataDBNotice, {10, 3},
                "[debug]GetMapDataDBNotice() = 10, 3:no usSetMapDBReqDelSynthesisPlanList() of ours is waiting, left for another client\n"}),
    rowName<LeftRow>);
// clang-format on

// A request whose wait ran out still has its answer coming. It must not end the next
// request of the same kind, sent after the start-up ran again.
struct LateRow {
  const char* name;
  // Picks the one limit that the test shortens; the other waits keep theirs.
  WaitKind wait;
  NoticeSource store;
  void (*send_first)(test::FakeManagerPorts& ports);
  // Must differ from the first request where a repetition is ignored: the text plan-a sent twice
  // would be a single event.
  void (*send_second)(test::FakeManagerPorts& ports);
  uint32_t timeout_code;
  fv::NoticePair late;
  // Two lines: the notice as it was read, then the warning that it was dropped.
  const char* late_lines;
  fv::NoticePair answer;
  fv::NoticePair completion;
};

using LateStoreAnswer = RowTest<LateRow>;

TEST_P(LateStoreAnswer, IsDroppedAndTheNextRequestGetsItsOwn) {
  const LateRow& row = GetParam();
  WaitLimits limits;
  limits.limit[row.wait] = std::chrono::milliseconds(500);
  m_cycle.setWaitLimits(limits);
  m_cycle.setErrorRecovery(std::chrono::milliseconds(3000));
  ready();
  row.send_first(m_ports);
  step();
  // 3 for the registration, 6 for the deletion; the second request must reach the same mode.
  const uint16_t waiting = m_cycle.mode();
  // Exactly the limit is enough for the wait to run out. The code is posted and mode 7 entered,
  // but the request is still counted as unanswered.
  advance(std::chrono::milliseconds(500));
  step();
  ASSERT_EQ(m_ports.completions, (Codes{row.timeout_code}));
  ASSERT_EQ(m_cycle.mode(), kModeError);

  // The start-up runs again and ends well while the late answer is still out.
  advance(std::chrono::milliseconds(3000));
  step();
  // The start-up's own answers use other statuses than the late one, so they do not settle the
  // request that is still open.
  answerStartUp();
  ASSERT_EQ(m_cycle.mode(), kModeReady);

  row.send_second(m_ports);
  step();
  ASSERT_EQ(m_cycle.mode(), waiting);
  m_ports.clearRecords();
  fv::ScopedLogCapture cap;
  // For the deletion, {10, 4} answers the first request while number 5 is awaited. The mode and
  // the status both fit, so only the count of open requests tells that this is the older answer.
  m_ports.notices[row.store] = row.late;
  step();
  EXPECT_EQ(cap.text(), row.late_lines);
  EXPECT_EQ(m_ports.notices[row.store], fv::NoticePair());
  EXPECT_EQ(m_cycle.mode(), waiting);
  EXPECT_EQ(m_ports.completions, Codes{});

  // With the older request settled, the next notice of the kind belongs to the second one: {10, 5}
  // ends the deletion with its own detail.
  m_ports.notices[row.store] = row.answer;
  step();
  EXPECT_EQ(m_ports.completions, (Codes{row.completion.first}));
  EXPECT_EQ(m_ports.completion, row.completion);
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  EXPECT_EQ(m_ports.notices[row.store], fv::NoticePair());

  // Nothing of ours is out any more: the next such notice is another client's.
  m_ports.notices[row.store] = row.answer;
  step();
  // The same pair now stays in the mailbox, which shows that the count went back to zero and not
  // below.
  EXPECT_EQ(m_ports.notices[row.store], row.answer);
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BothStores, LateStoreAnswer,
    ::testing::Values(
        LateRow{"Registration", kWaitRegistration, kAddDBNotice,
                [](test::FakeManagerPorts& p) { p.regist_text = "plan-a"; },
                [](test::FakeManagerPorts& p) { p.regist_text = "plan-b"; }, 3, {1, 0},
                "[debug]GetAddDBNotice() = 1, 0\n"
                "[warning]GetAddDBNotice():late answer to usSetAddDBReqRegistAddData() dropped\n",
                {0, 0}, {2, 4294967295u}},
        LateRow{"PlanListDeletion", kWaitPlanListDelete, kMapDataDBNotice,
                [](test::FakeManagerPorts& p) { p.plan_list_del_key = 4; },
                [](test::FakeManagerPorts& p) { p.plan_list_del_key = 5; }, 11, {10, 4},
                "[debug]GetMapDataDBNotice() = 10, 4\n"
                "[warning]GetMapDataDBNotice():late answer to usSetMapDBReqDelSynthesisPlanList() dropped\n",
                {10, 5}, {10, 5}}),
    rowName<LateRow>);
// clang-format on

// The answer to our own request is taken and emptied as always, also while another
// client's notice was left in the same mailbox a moment before.
TEST_F(ManagerCycleTest, TheAnswerToOurOwnStoreRequestIsTaken) {
  ready();
  m_ports.notices[kAddDBNotice] = {0, 7};  // another client's
  step();
  // Plays the other client taking its notice, which makes room for our answer.
  m_ports.notices[kAddDBNotice] = fv::NoticePair();
  m_ports.regist_text = "plan-a";
  step();
  ASSERT_EQ(m_cycle.mode(), kModeRegistering);
  // The count rises when the request is sent; it decides whether a notice is ours or another
  // client's.
  EXPECT_EQ(m_cycle.storeRequestsUnanswered(kStoreRegistration), 1u);
  fv::ScopedLogCapture cap;
  // Status 0 is the same as in the notice left before, but now a registration is open, so it is
  // taken and the count falls to 0.
  m_ports.notices[kAddDBNotice] = {0, 4};
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetAddDBNotice() = 0, 4\n"
            "[debug]Matrix Mode = 2\n"
            "[debug]usSetOrchenzaMgrCompNotice(),param1 = 2,param2 = 4294967295\n");
  EXPECT_EQ(m_ports.notices[kAddDBNotice], fv::NoticePair());
  EXPECT_EQ(m_cycle.storeRequestsUnanswered(kStoreRegistration), 0u);
}

// --- display updates ------------------------------------------------------------------

struct DisplayRow {
  const char* name;
  NoticeSource first;
  fv::NoticePair first_notice;
  NoticeSource second;
  fv::NoticePair second_notice;
  // The whole list after both notices, not one entry for each: two parts still give a single code.
  Codes codes;
  // 5 while the other part is out, 7 when the first part has already failed.
  uint16_t mode_after_first;
  uint16_t mode_after_second;
};

using DisplayUpdate = RowTest<DisplayRow>;

TEST_P(DisplayUpdate, WithBothParts) {
  const DisplayRow& row = GetParam();
  ready();
  m_ports.display_key = {7, 2, 20240105u};
  fv::ScopedLogCapture cap;
  step();
  // Both requests leave in the same cycle, the map selection before the crawler view.
  EXPECT_EQ(cap.text(),
            "[debug]Matrix Mode = 5\n"
            "[debug]usSetMapImageReqSelectImage = 0, Param = 7\n"
            "[debug]usSetCrawlerViewReqSynthesis = 0, Param1 = 2, Param2 = 20240105\n");
  EXPECT_EQ(m_cycle.subViewSelect(), 2u);
  m_ports.clearRecords();

  m_ports.notices[row.first] = row.first_notice;
  step();
  EXPECT_EQ(m_cycle.mode(), row.mode_after_first);
  m_ports.notices[row.second] = row.second_notice;
  step();
  EXPECT_EQ(m_cycle.mode(), row.mode_after_second);
  // In the row MapFails the first notice posts 13 and leads to mode 7; the crawler view's success
  // after it must not add a second code.
  EXPECT_EQ(m_ports.completions, row.codes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BothOrdersAndFailures, DisplayUpdate,
    ::testing::Values(
        DisplayRow{"MapFirst",          kMapImageNotice,    {0, 4294967295u}, kCrawlerViewNotice, {0, 2}, {12}, 5, 2},
        DisplayRow{"CrawlerFirst",      kCrawlerViewNotice, {0, 2},           kMapImageNotice,    {0, 4294967295u}, {12}, 5, 2},
        DisplayRow{"MapFails",          kMapImageNotice,    {1, 4294967295u}, kCrawlerViewNotice, {0, 2}, {13}, 7, 7},
        DisplayRow{"CrawlerFailsLast",  kMapImageNotice,    {0, 4294967295u}, kCrawlerViewNotice, {1, 2}, {13}, 5, 7}),
    rowName<DisplayRow>);
// clang-format on

TEST_F(ManagerCycleTest, BothNoticesAtOnceAreTakenInTwoCyclesVistrelFirst) {
  ready();
  m_ports.display_key = {7, 1, 0};
  step();
  m_ports.notices[kMapImageNotice] = {0, 4294967295u};
  m_ports.notices[kCrawlerViewNotice] = {0, 1};
  fv::ScopedLogCapture cap;
  step();
  // One valid notice is taken per cycle, the map image before the crawler view, so the second is
  // not logged until the next step.
  EXPECT_EQ(cap.text(), "[debug]GetMapImageNotice() = 0, 4294967295\n");
  step();
  EXPECT_EQ(m_ports.completions, (Codes{12}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

// A notice of the part a display update did not ask for (left over from an earlier
// request) leaves the part it did ask for awaited.
struct StrayRow {
  const char* name;
  // Asks for one part only: {7, 0, 0} has no crawler source, {0, 2, 5} no map number.
  DisplayKey key;
  NoticeSource stray;
  fv::NoticePair stray_notice;
  const char* lines;
  NoticeSource real;
  fv::NoticePair real_notice;
  uint32_t code;
  uint16_t mode_after;
};

using StrayDisplayNotice = RowTest<StrayRow>;

TEST_P(StrayDisplayNotice, LeavesThePendingPartWaiting) {
  const StrayRow& row = GetParam();
  ready();
  m_ports.display_key = row.key;
  step();
  ASSERT_EQ(m_cycle.mode(), kModeDisplayChange);
  fv::ScopedLogCapture cap;
  m_ports.notices[row.stray] = row.stray_notice;
  step();
  EXPECT_EQ(cap.text(), row.lines);
  // The stray notice is taken and logged but ends nothing, not even when its status is a failure.
  EXPECT_EQ(m_cycle.mode(), kModeDisplayChange);
  EXPECT_EQ(m_ports.completions, Codes{});
  // Either mark will do, since the rows differ in the part that is awaited.
  EXPECT_EQ(m_cycle.mapSelectPending() || m_cycle.crawlerSynthesisPending(), true);

  m_ports.notices[row.real] = row.real_notice;
  // The code depends on this notice alone: 12 for status 0, 13 for status 1.
  step();
  EXPECT_EQ(m_ports.completions, (Codes{row.code}));
  EXPECT_EQ(m_cycle.mode(), row.mode_after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EitherPart, StrayDisplayNotice,
    ::testing::Values(
        StrayRow{"CrawlerViewDuringMapSelection", {7, 0, 0}, kCrawlerViewNotice, {0, 2},
                 "[debug]GetCrawlerViewNotice() = 0, 2\n"
                 "[warning]GetCrawlerViewNotice():no crawler view was asked for; still waiting for the map selection\n",
                 kMapImageNotice, {0, 4294967295u}, 12, kModeReady},
        StrayRow{"FailedCrawlerViewDuringMapSelection", {7, 0, 0}, kCrawlerViewNotice, {1, 2},
                 "[debug]GetCrawlerViewNotice() = 1, 2\n"
                 "[warning]GetCrawlerViewNotice():no crawler view was asked for; still waiting for the map selection\n",
                 kMapImageNotice, {1, 4294967295u}, 13, kModeError},
        StrayRow{"MapDuringCrawlerView", {0, 2, 5}, kMapImageNotice, {0, 4294967295u},
                 "[debug]GetMapImageNotice() = 0, 4294967295\n"
                 "[warning]GetMapImageNotice():no map selection was asked for; still waiting for the crawler view\n",
                 kCrawlerViewNotice, {0, 2}, 12, kModeReady}),
    rowName<StrayRow>);
// clang-format on

TEST_F(ManagerCycleTest, ARefusedDisplayUpdateLeavesTheMarksOfTheOneBeingCarriedOut) {
  ready();
  m_ports.display_key = {7, 0, 0};
  step();
  EXPECT_EQ(m_ports.calls.back(), "usSetMapImageReqSelectImage(7)");
  m_ports.display_key = {9, 1, 0};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{24}));
  // Had the refused key marked a crawler view as awaited, the map notice below could not complete
  // the update, because no answer for the other part would come.
  EXPECT_FALSE(m_cycle.crawlerSynthesisPending());
  // The values of the running update stay too: map 7, not the 9 of the refused key.
  EXPECT_EQ(m_cycle.displayValues().map_no, 7u);
  m_ports.notices[kMapImageNotice] = {0, 4294967295u};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{24, 12}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

TEST_F(ManagerCycleTest, ACrawlerViewThatCannotBeAskedForFailsTheRequest) {
  ready();
  m_ports.absent = {"m_CrawlerViewReqSynthesisCons", "m_CrawlerViewReqSlideCons"};
  m_ports.display_key = {7, 1, 0};
  fv::ScopedLogCapture cap;
  step();
  // The map selection was already sent when the crawler view failed, yet the whole update ends at
  // once with 13.
  EXPECT_EQ(cap.text(),
            "[debug]Matrix Mode = 5\n"
            "[debug]usSetMapImageReqSelectImage = 0, Param = 7\n"
            "[nil]m_CrawlerViewReqSynthesisCons is not assigned\n"
            "[error]usSetCrawlerViewReqSynthesis():the request could not be sent\n"
            "[debug]Matrix Mode = 7\n"
            "[debug]usSetOrchenzaMgrCompNotice(),param1 = 13,param2 = 4294967295\n");
  // Both marks fall, so the update no longer waits for the map selection that did go out.
  EXPECT_FALSE(m_cycle.mapSelectPending());
  EXPECT_FALSE(m_cycle.crawlerSynthesisPending());

  m_cycle.reset();
  ready();
  m_ports.arrow_key = {1, 1};
  step();
  // A slide that cannot be sent returns to mode 2 with 22, while the failed display update above
  // led to mode 7.
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  EXPECT_EQ(m_ports.completions, (Codes{22}));
  // The absent request leaves no record, so the write-back stands alone.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetGuiReqArrowKey(0, 0)"}));
}

// --- requests that cannot be sent -------------------------------------------------

struct NotSentRow {
  const char* name;
  void (*arrange)(test::FakeManagerPorts& ports);
  const char* waiting_line;  // the mode line of the table's cell
  // Either the [nil] line of an absent consumer or the [error] line with the provider's result 1;
  // the lines after it are the same for both.
  const char* cause;         // the guard's line or the refusal's
  const char* request;
  uint32_t code;
  uint16_t mode_after;
};

using NotSent = RowTest<NotSentRow>;

TEST_P(NotSent, PostsTheFailureCodeAtOnceAndTakesTheFailuresMode) {
  const NotSentRow& row = GetParam();
  ready();
  row.arrange(m_ports);
  fv::ScopedLogCapture cap;
  step();
  // For RegistrationAbsent this gives mode 3, the [nil] line, the line saying the request could
  // not be sent, mode 7 and code 3. The mode change is logged before the code.
  EXPECT_EQ(cap.text(), std::string(row.waiting_line) + row.cause + "[error]" + row.request +
                            "():the request could not be sent\n[debug]Matrix Mode = " +
                            std::to_string(row.mode_after) + "\n" + completionLine(row.code));
  EXPECT_EQ(m_ports.completions, (Codes{row.code}));
  EXPECT_EQ(m_cycle.mode(), row.mode_after);

  // Nothing is awaited: no wait limit posts a second code later.
  m_ports.clearRecords();
  // 900000 ms is the longest of the limits checked in WaitLimit, so a wait left running by mistake
  // would have ended by then.
  advance(std::chrono::milliseconds(900000));
  step();
  EXPECT_EQ(m_ports.completions, Codes{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EachRequest, NotSent,
    ::testing::Values(
        NotSentRow{"RegistrationAbsent", [](test::FakeManagerPorts& p) { p.regist_text = "x"; p.absent = {"m_AddDBReqRegistAddDataCons"}; },
                   "[debug]Matrix Mode = 3\n", "[nil]m_AddDBReqRegistAddDataCons is not assigned\n", "usSetAddDBReqRegistAddData", 3, 7},
        NotSentRow{"RegistrationRefused", [](test::FakeManagerPorts& p) { p.regist_text = "x"; p.answers["usSetAddDBReqRegistAddData"] = 1; },
                   "[debug]Matrix Mode = 3\n", "[error]usSetAddDBReqRegistAddData = 1, Param = x\n", "usSetAddDBReqRegistAddData", 3, 7},
        NotSentRow{"TileSetAbsent", [](test::FakeManagerPorts& p) { p.tile_key = kMakeTiles; p.absent = {"m_TileGenerateReqMakeTileCons"}; },
                   "[debug]Matrix Mode = 4\n", "[nil]m_TileGenerateReqMakeTileCons is not assigned\n", "usSetTileGenerateReqMakeTile", 9, 2},
        NotSentRow{"PreviewRefused", [](test::FakeManagerPorts& p) { p.tile_key = tileKind(2); p.answers["usSetTileGenerateReqMakeTile"] = 1; },
                   "[debug]Matrix Mode = 4\n", "[error]usSetTileGenerateReqMakeTile = 1, Param1 = 2, Param2 = 1, Param3 = 7, Param4 = 35.5, Param5 = 139.25, Param6 = 35.75, Param7 = 139.5, Param8 = 18\n",
                   "usSetTileGenerateReqMakeTile", 5, 2},
        NotSentRow{"ClosePreviewAbsent", [](test::FakeManagerPorts& p) { p.tile_key = tileKind(3); p.absent = {"m_TileGenerateReqMakeTileCons"}; },
                   "[debug]Matrix Mode = 4\n", "[nil]m_TileGenerateReqMakeTileCons is not assigned\n", "usSetTileGenerateReqMakeTile", 7, 2},
        NotSentRow{"MapSelectAbsent", [](test::FakeManagerPorts& p) { p.display_key = {7, 1, 0}; p.absent = {"m_MapImageReqSelectImageCons"}; },
                   "[debug]Matrix Mode = 5\n", "[nil]m_MapImageReqSelectImageCons is not assigned\n", "usSetMapImageReqSelectImage", 13, 7},
        NotSentRow{"CrawlerViewRefused", [](test::FakeManagerPorts& p) { p.display_key = {0, 2, 5}; p.answers["usSetCrawlerViewReqSynthesis"] = 1; },
                   "[debug]Matrix Mode = 5\n", "[error]usSetCrawlerViewReqSynthesis = 1, Param1 = 2, Param2 = 5\n", "usSetCrawlerViewReqSynthesis", 13, 7},
        NotSentRow{"PlanListDeleteAbsent", [](test::FakeManagerPorts& p) { p.plan_list_del_key = 2; p.absent = {"m_MapDBReqDelSynthesisPlanListCons"}; },
                   "[debug]Matrix Mode = 6\n", "[nil]m_MapDBReqDelSynthesisPlanListCons is not assigned\n", "usSetMapDBReqDelSynthesisPlanList", 11, 7},
        NotSentRow{"ScrollAbsent", [](test::FakeManagerPorts& p) { p.arrow_key = {0, 3}; p.absent = {"m_MapImageReqScrollCons"}; },
                   "[debug]Matrix Mode = 5\n", "[nil]m_MapImageReqScrollCons is not assigned\n", "usSetMapImageReqScroll", 15, 2},
        NotSentRow{"SlideRefused", [](test::FakeManagerPorts& p) { p.arrow_key = {1, 2}; p.answers["usSetCrawlerViewReqSlide"] = 1; },
                   "[debug]Matrix Mode = 5\n", "[error]usSetCrawlerViewReqSlide = 1, Param = 2\n", "usSetCrawlerViewReqSlide", 22, 2},
        NotSentRow{"ZoomRefused", [](test::FakeManagerPorts& p) { p.zoom_key = {0, 1}; p.answers["usSetMapImageReqAdjZoom"] = 1; },
                   "[debug]Matrix Mode = 5\n", "[error]usSetMapImageReqAdjZoom = 1, Param = 1\n", "usSetMapImageReqAdjZoom", 17, 2},
        NotSentRow{"MapChangeAbsent", [](test::FakeManagerPorts& p) { p.map_change_key = {0, 1}; p.absent = {"m_MapImageReqAdjMapChangeCons"}; },
                   "[debug]Matrix Mode = 5\n", "[nil]m_MapImageReqAdjMapChangeCons is not assigned\n", "usSetMapImageReqAdjMapChange", 19, 2}),
    rowName<NotSentRow>);
// clang-format on

// A tile request that could not be sent counts as the last answer, a failure, as a
// failure notice would: the tile set made before it is asked for again, not answered
// at once.
TEST_F(ManagerCycleTest, ATileRequestThatCouldNotBeSentIsTheLastAnswer) {
  ready();
  m_ports.tile_key = kMakeTiles;
  step();
  m_ports.notices[kTileGenerateNotice] = {0, 1};
  step();
  m_ports.absent = {"m_TileGenerateReqMakeTileCons"};
  // A preview with otherwise equal values fails to be sent: code 5 becomes the last result in
  // place of the earlier 8.
  m_ports.tile_key = tileKind(2);
  step();
  ASSERT_EQ(m_ports.completions, (Codes{8, 5}));

  m_ports.absent.clear();
  m_ports.clearRecords();
  // The tile set was made successfully before, but the last answer is now a failure, so it has to
  // go out again.
  askForTileSetExpectingItSentOn();
}

// --- leaving mode 7 by itself -----------------------------------------------------

TEST_F(ManagerCycleTest, AfterTheRecoveryDelayTheStartUpRunsAgainAndTheNextRequestSucceeds) {
  m_cycle.setErrorRecovery(std::chrono::milliseconds(3000));
  ready();
  m_ports.answers["usSetAddDBReqRegistAddData"] = 1;
  // The provider's refusal ends the registration with code 3 and mode 7, where the recovery delay
  // begins to run.
  m_ports.regist_text = "plan-a";
  step();
  ASSERT_EQ(m_cycle.mode(), kModeError);

  // Keys meanwhile are refused and do not hold the recovery off.
  advance(std::chrono::milliseconds(2999));
  m_ports.zoom_key = {0, 1};
  step();
  EXPECT_EQ(m_cycle.mode(), kModeError);
  // The zoom key is refused with 25, the code for mode 7, where a busy manager posts 24.
  EXPECT_EQ(m_ports.completions, (Codes{3, 25}));

  m_ports.clearRecords();
  // This completes 3000 ms since mode 7 began. Had the refused key restarted the delay, the
  // start-up would not run yet.
  advance(std::chrono::milliseconds(1));
  fv::ScopedLogCapture cap;
  step();
  EXPECT_EQ(cap.text(),
            "[warning]Matrix Mode = 7 for 3000 ms, the start-up runs again\n"
            "[debug]Matrix Mode = 0\n"
            "[debug]usSetAddDBReqMakeShootingPlanList = 0, Param = 1\n");
  answerStartUp();
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  EXPECT_EQ(m_ports.completions, (Codes{0}));

  m_ports.answers.clear();
  // A new text is needed because plan-a still counts as seen.
  m_ports.regist_text = "plan-b";
  step();
  m_ports.notices[kAddDBNotice] = {0, 0};
  step();
  EXPECT_EQ(m_ports.completions, (Codes{0, 2}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
  // Neither the wait of the finished registration nor the old recovery delay may still act.
  advance(std::chrono::milliseconds(60000));
  step();
  EXPECT_EQ(m_ports.mode, 2u);
}

TEST_F(ManagerCycleTest, ANoticeInModeSevenStartsTheDelayAgain) {
  m_cycle.setErrorRecovery(std::chrono::milliseconds(3000));
  ready();
  m_ports.notices[kTileGenerateNotice] = {0, 1};  // unexpected: mode 7
  // Mode 7 is entered here, at time 0 of the sums below.
  step();
  ASSERT_EQ(m_cycle.mode(), kModeError);
  advance(std::chrono::milliseconds(2000));
  m_ports.notices[kMapImageNotice] = {2, 4294967295u};  // a late answer
  // The notice is read at 2000 ms and starts the delay anew, so the start-up is due at 5000 ms and
  // not at 3000.
  step();
  advance(std::chrono::milliseconds(2999));
  // 4999 ms after mode 7 began, but only 2999 ms after the notice.
  step();
  EXPECT_EQ(m_cycle.mode(), kModeError);
  advance(std::chrono::milliseconds(1));
  step();
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);
}

TEST_F(ManagerCycleTest, AStartUpThatCannotBeSentIsTriedAgainAfterTheSameDelay) {
  m_cycle.setErrorRecovery(std::chrono::milliseconds(3000));
  m_ports.absent = {"m_AddDBReqMakeShootingPlanListCons"};
  m_cycle.activate();
  ASSERT_EQ(m_cycle.mode(), kModeError);
  advance(std::chrono::milliseconds(3000));
  fv::ScopedLogCapture cap;
  step();
  // The second attempt fails like the first and enters mode 7 again, from where a fresh 3000 ms is
  // counted.
  EXPECT_EQ(cap.text(),
            "[warning]Matrix Mode = 7 for 3000 ms, the start-up runs again\n"
            "[debug]Matrix Mode = 0\n"
            "[nil]m_AddDBReqMakeShootingPlanListCons is not assigned\n"
            "[debug]Matrix Mode = 7\n");
  cap.clear();
  advance(std::chrono::milliseconds(2999));
  step();
  // One millisecond early there is no line at all, so failed start-ups follow each other at the
  // delay's pace and not in every cycle.
  EXPECT_EQ(cap.text(), "");

  m_ports.absent.clear();
  advance(std::chrono::milliseconds(1));
  step();
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);
  // Three attempts were made, but the fake records only the one that passed the guard.
  EXPECT_EQ(m_ports.calls, (Calls{"usSetAddDBReqMakeShootingPlanList(1)"}));
  EXPECT_TRUE(m_ports.completions.empty());
}

TEST_F(ManagerCycleTest, WithoutARecoveryDelayModeSevenStays) {
  ready();
  m_ports.notices[kTileGenerateNotice] = {0, 1};
  step();
  ASSERT_EQ(m_cycle.mode(), kModeError);
  // No recovery delay was set, so even a day leaves mode 7 as it is and sends nothing.
  advance(std::chrono::hours(24));
  step(2);
  EXPECT_EQ(m_cycle.mode(), kModeError);
  EXPECT_TRUE(m_ports.calls.empty());
}

// --- waits, reset ------------------------------------------------------------------

struct WaitRow {
  const char* name;
  void (*arrange)(test::FakeManagerPorts& ports);
  // The test sets no limits of its own, so these are the values the cycle starts with.
  std::chrono::milliseconds limit;
  const char* line;
  uint32_t code;
  uint16_t mode_after;
};

using WaitLimit = RowTest<WaitRow>;

TEST_P(WaitLimit, PostsTheFailureCodeAndTakesTheFailuresMode) {
  const WaitRow& row = GetParam();
  ready();
  row.arrange(m_ports);
  step();
  const uint16_t waiting = m_cycle.mode();
  // Modes 3 to 6 are those that wait for an answer. The two checks stop a row whose arrangement
  // sent nothing.
  ASSERT_GE(waiting, kModeRegistering);
  ASSERT_LE(waiting, kModeDeletingPlanList);
  m_ports.clearRecords();

  // One millisecond before the limit the request must still be waiting.
  advance(row.limit - std::chrono::milliseconds(1));
  step();
  EXPECT_EQ(m_cycle.mode(), waiting);
  advance(std::chrono::milliseconds(1));
  fv::ScopedLogCapture cap;
  step();
  // The row's line names the mailbox, the request and the limit; then come the mode and the code.
  // For Zoom these are mode 2 and 17.
  EXPECT_EQ(cap.text(), std::string(row.line) + "[debug]Matrix Mode = " +
                            std::to_string(row.mode_after) + "\n" + completionLine(row.code));
  EXPECT_EQ(m_ports.completions, (Codes{row.code}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EachKind, WaitLimit,
    ::testing::Values(
        WaitRow{"Registration", [](test::FakeManagerPorts& p) { p.regist_text = "x"; }, std::chrono::milliseconds(60000),
                "[error]GetAddDBNotice():no answer to usSetAddDBReqRegistAddData() within 60000 ms\n", 3, 7},
        WaitRow{"TileSet", [](test::FakeManagerPorts& p) { p.tile_key = kMakeTiles; }, std::chrono::milliseconds(900000),
                "[error]GetTileGenerateNotice():no answer to usSetTileGenerateReqMakeTile() within 900000 ms\n", 9, 2},
        WaitRow{"Preview", [](test::FakeManagerPorts& p) { p.tile_key = tileKind(2); }, std::chrono::milliseconds(900000),
                "[error]GetTileGenerateNotice():no answer to usSetTileGenerateReqMakeTile() within 900000 ms\n", 5, 2},
        WaitRow{"DisplayUpdate", [](test::FakeManagerPorts& p) { p.display_key = {0, 1, 0}; }, std::chrono::milliseconds(60000),
                "[error]GetCrawlerViewNotice():no answer to usSetCrawlerViewReqSynthesis() within 60000 ms\n", 13, 7},
        WaitRow{"PlanListDelete", [](test::FakeManagerPorts& p) { p.plan_list_del_key = 2; }, std::chrono::milliseconds(60000),
                "[error]GetMapDataDBNotice():no answer to usSetMapDBReqDelSynthesisPlanList() within 60000 ms\n", 11, 7},
        WaitRow{"Scroll", [](test::FakeManagerPorts& p) { p.arrow_key = {0, 1}; }, std::chrono::milliseconds(30000),
                "[error]GetMapImageNotice():no answer to usSetMapImageReqScroll() within 30000 ms\n", 15, 2},
        WaitRow{"Zoom", [](test::FakeManagerPorts& p) { p.zoom_key = {0, 1}; }, std::chrono::milliseconds(30000),
                "[error]GetMapImageNotice():no answer to usSetMapImageReqAdjZoom() within 30000 ms\n", 17, 2},
        WaitRow{"MapChange", [](test::FakeManagerPorts& p) { p.map_change_key = {0, 1}; }, std::chrono::milliseconds(30000),
                "[error]GetMapImageNotice():no answer to usSetMapImageReqAdjMapChange() within 30000 ms\n", 19, 2},
        WaitRow{"Slide", [](test::FakeManagerPorts& p) { p.arrow_key = {1, 2}; }, std::chrono::milliseconds(60000),
                "[error]GetCrawlerViewNotice():no answer to usSetCrawlerViewReqSlide() within 60000 ms\n", 22, 2}),
    rowName<WaitRow>);
// clang-format on

TEST_F(ManagerCycleTest, ALateNoticeAfterTheLimitMeetsAnEmptyCellAndARepeatIsSentAgain) {
  WaitLimits limits;
  limits.limit[kWaitTileGeneration] = std::chrono::milliseconds(500);
  m_cycle.setWaitLimits(limits);
  ready();
  m_ports.tile_key = kMakeTiles;
  step();
  advance(std::chrono::milliseconds(500));
  step();
  // The wait that ran out posts the failure code 9 and counts as a failed last answer.
  ASSERT_EQ(m_ports.completions, (Codes{9}));
  ASSERT_EQ(m_cycle.mode(), kModeReady);

  m_ports.tile_key = kMakeTiles;
  step();
  // The same values are sent again, not answered at once, because the last result was a failure.
  EXPECT_EQ(m_cycle.mode(), kModeTileGeneration);
  advance(std::chrono::milliseconds(500));
  step();
  m_ports.notices[kTileGenerateNotice] = {0, 1};
  // Mode 2 awaits no tile notice, so the late one leads to mode 7. The stores' late answers are
  // dropped instead, since those requests are counted.
  step();
  EXPECT_EQ(m_cycle.mode(), kModeError);
  // The late success adds no third code.
  EXPECT_EQ(m_ports.completions, (Codes{9, 9}));
}

TEST_F(ManagerCycleTest, RefusedKeysDoNotHoldOffTheLimit) {
  ready();
  m_ports.zoom_key = {0, 1};
  step();
  advance(std::chrono::milliseconds(30000));
  // The deletion key arrives in the very cycle in which the zoom's 30000 ms are over.
  m_ports.plan_list_del_key = 5;
  step();
  // Both happen in one step: the key is refused with 24 while the zoom is still waiting, then the
  // limit posts 17.
  EXPECT_EQ(m_ports.completions, (Codes{24, 17}));
  EXPECT_EQ(m_cycle.mode(), kModeReady);
}

TEST_F(ManagerCycleTest, DeactivationWhileWaitingResetsAndTheNextStartUpMeetsTheLateNotice) {
  ready();
  m_ports.tile_key = kMakeTiles;
  // Two keys at once: the tile key is polled first and taken, so the display key stays in the
  // mailbox until the end of the test.
  m_ports.display_key = {7, 1, 0};
  step();
  ASSERT_EQ(m_cycle.mode(), kModeTileGeneration);
  // Set by hand so that the check after the reset can tell the code from the detail: only the code
  // is emptied.
  m_ports.completion = {24, 77};

  fv::ScopedLogCapture cap;
  m_cycle.reset();
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_cycle.mode(), kModeStartUpFirst);
  EXPECT_EQ(m_ports.mode, 0u);
  EXPECT_EQ(m_ports.completion, (fv::NoticePair{4294967295u, 77}));
  EXPECT_EQ(m_cycle.event(), kNone);
  EXPECT_EQ(m_cycle.action(), kNone);
  // The reset sets the zoom level to 0 here, unlike the console's empty key, which has 18.
  EXPECT_EQ(m_cycle.tileRequest(), (TileKey{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0}));
  EXPECT_EQ(m_cycle.lastTileDetail(), 4294967295u);

  // The answer to the tile request from before the reset arrives when nothing is known of it any
  // more.
  m_ports.notices[kTileGenerateNotice] = {0, 1};
  m_cycle.activate();
  cap.clear();
  // The cycle handles the notice only, so the waiting display key is not yet looked at.
  step();
  EXPECT_EQ(cap.text(),
            "[debug]GetTileGenerateNotice() = 0, 1\n"
            "[debug]Matrix Mode = 7\n");
  // The display key waiting in the console is refused in mode 7.
  step();
  // 25 is the only code in the list: neither the reset nor the late notice posted one.
  EXPECT_EQ(m_ports.completions, (Codes{25}));
}

}  // namespace
}  // namespace regento
}  // namespace fv
