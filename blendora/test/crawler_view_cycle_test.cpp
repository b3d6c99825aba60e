// The cycle of the crawler-view component, stepped by hand against a fake outside world:
// the table cell by cell, the order of the poll, the live view, stored shots and slides,
// and the rule that every request ends with exactly one notice.
#include "blendora/logic/crawler_view_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "blendora/test/crawler_view_fakes.h"
#include "common/log.h"

namespace fv {
namespace blendora {
namespace {

using test::FakeCrawlerViewPorts;
using namespace std::chrono_literals;

// Drives the cycle one execute() at a time and checks, as the case needs, the returned bool, the
// mode, the exact log text and what the fake ports recorded. A test puts requests, image sets or
// notices on the ports first, since a step works on what is waiting there when it runs. A stored
// request or a slide takes two steps: the first forwards it and leaves mode 1 or 3, the second
// serves the answer, which has to be put on the ports in between. The clock is a member moved by
// hand, so waits take no real time.
const fv::NoticePair kEmpty;

// The table as written in the component's documentation: action and next mode per cell,
// "-" for none. F = forward select, S = synthesize, L = forward slide, R = report failure.
TEST(TransitionTable, EveryCellAsDocumented) {
  // Rows are events and columns are modes 0 to 4, so "L3" in row 4, column 2 means that a slide
  // request in mode 2 is forwarded and mode 3 follows.
  const char* const kCells[kEventCount][kModeCount] = {
      {"-", "S", "-", "S", "-"},    {"-", "R0", "-", "R2", "-"}, {"S", "-", "S", "-", "S"},
      {"F1", "-", "F1", "-", "F1"}, {"R", "-", "L3", "-", "R"},  {"-", "-", "-", "-", "S"},
  };
  for (uint16_t e = 0; e < kEventCount; ++e) {
    for (uint16_t m = 0; m < kModeCount; ++m) {
      const fv::CycleCell cell = lookUpCell(e, m);
      std::string got;
      switch (cell.action) {
        case kActionForwardSelect:
          got = "F";
          break;
        case kActionSynthesize:
          got = "S";
          break;
        case kActionForwardSlide:
          got = "L";
          break;
        case kActionReportFailure:
          got = "R";
          break;
        // An action code not listed above also reads as "-", so a new action needs its own letter
        // here before the table can tell it apart.
        default:
          got = "-";
          break;
      }
      // The digit is left out when the cell names no next mode. That is so for the S cells: the
      // tests below see mode 4 after a live set and mode 2 after a stored one.
      if (cell.next_mode != fv::kNoCell) got += std::to_string(cell.next_mode);
      EXPECT_EQ(got, kCells[e][m]) << "event " << e << " mode " << m;
    }
  }
  // Outside the table.
  EXPECT_EQ(lookUpCell(6, 0), fv::kDroppedCell);
  // 6 and 5 are the first event and mode past the end, so an off-by-one in the bounds check shows
  // here.
  EXPECT_EQ(lookUpCell(0, 5), fv::kDroppedCell);
}

class CycleTest : public ::testing::Test {
 protected:
  // This counts as one reset on the ports before the test body starts, so tests compare
  // m_ports.resets with an earlier reading instead of a fixed number.
  void SetUp() override { m_cycle.reset(); }

  // Sets pile up on the fake until one is read; the read takes the newest and drops the rest.
  void liveSet(int cols = 64, int rows = 48) {
    m_ports.live.sets.push_back(FakeCrawlerViewPorts::fourImages(cols, rows));
  }
  void storedSet(int cols = 64, int rows = 48) {
    m_ports.stored.sets.push_back(FakeCrawlerViewPorts::fourImages(cols, rows));
  }
  // A stored request forwarded: the cycle is left in mode 1.
  void forwardSelect(uint32_t key) {
    // The ASSERTs below end only this helper when they fail, not the test that called it.
    m_ports.synthesis = {2, key};
    ASSERT_TRUE(m_cycle.execute());
    ASSERT_EQ(m_cycle.mode(), kModeWaitSelect);
  }
  // The crawler-select component's answer: its shot on the ports, then its notice.
  void rovantaAnswers(uint32_t notice, bool with_set = true) {
    // Call this after the forward: forwarding discards whatever already lies on the stored port.
    // Failure notices come without a set.
    if (with_set) storedSet();
    m_ports.selNotice.value = {notice, 0};
  }
  // Leaves mode 2 with one view already written, which is why a later slide brings views.size() to
  // 2.
  void showStoredShot() {
    forwardSelect(20240501);
    rovantaAnswers(0);
    ASSERT_TRUE(m_cycle.execute());
    ASSERT_EQ(m_cycle.mode(), kModeStoredShown);
    // The select's own success notice is dropped so that a test can compare the whole list with
    // just the notices it causes.
    m_ports.notices.clear();
  }

  FakeCrawlerViewPorts m_ports;
  ViewParams m_params;
  std::chrono::steady_clock::time_point m_now{};
  // Declared last, so the ports, the parameters and the clock value it refers to are constructed
  // before it and destroyed after it.
  CrawlerViewCycle m_cycle{m_ports, m_params, {[this] { return m_now; }}};
};

TEST_F(CycleTest, LiveRequestComposesPostsAndEntersTheLiveView) {
  liveSet();
  m_ports.synthesis = {1, 77};
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute());
  // Comparing the whole text also fixes the order: on success the mode line comes before the
  // notice.
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerViewReqSynthesis(),Param1 = 1,Param2 = 77\n"
            "[debug]Matrix Mode = 4\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 0,param2 = 1\n");
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{0, 1}}));
  EXPECT_EQ(m_ports.views.size(), 1u);
  EXPECT_TRUE(m_ports.selectRequest.calls.empty()) << "the 77 is never used";

  // Each cycle of the live view renews it once from the newest set, with no notice.
  cap.clear();
  liveSet();
  liveSet();
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.views.size(), 2u);
  // One read for the request and one for this refresh: of the two waiting sets the older was
  // dropped unread.
  EXPECT_EQ(m_ports.live.reads, 2);
  // Nothing new is waiting now. That is a warning and not a failure, so the step returns true and
  // the last view stays as it is.
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(), "[warning]Input Real Time Image No Change!!\n");
  EXPECT_EQ(m_ports.views.size(), 2u);
  EXPECT_EQ(m_ports.notices.size(), 1u);

  // A live request in the live view composes at once and posts again.
  cap.clear();
  liveSet();
  m_ports.synthesis = {1, 0};
  EXPECT_TRUE(m_cycle.execute());
  // The mode line is logged even though the mode was 4 already.
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerViewReqSynthesis(),Param1 = 1,Param2 = 0\n"
            "[debug]Matrix Mode = 4\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 0,param2 = 1\n");
  EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{0, 1}));
}

TEST_F(CycleTest, LiveRequestWithNoNewSetFailsWithItsNoticeAndKeepsTheMode) {
  // These are the three modes in which the table lets a live request through. In modes 1 and 3 it
  // would stay in its mailbox.
  for (uint16_t mode : {kModeIdle, kModeStoredShown, kModeLiveView}) {
    m_cycle.enterModeForTest(mode);
    m_ports.notices.clear();
    m_ports.synthesis = {1, 5};
    fv::ScopedLogCapture cap;
    // Unlike a refresh that finds no new set, a request that finds none makes the step return
    // false, because a client is waiting for the result.
    EXPECT_FALSE(m_cycle.execute()) << mode;
    EXPECT_EQ(cap.text(),
              "[debug]GetCrawlerViewReqSynthesis(),Param1 = 1,Param2 = 5\n"
              "[warning]Input Real Time Image No Change!!\n"
              "[debug]usSetCrawlerViewNotice(),param1 = 1,param2 = 1\n")
        << mode;
    EXPECT_EQ(m_cycle.mode(), mode);
    EXPECT_EQ(m_ports.synthesis.source, 0u) << "the request is consumed";
    EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 1}}));
  }
}

TEST_F(CycleTest, BrokenLiveSetFailsTheRequestOrTheRefreshAlone) {
  // Only the first image is bad, with height 0 and no pixels. One such image is enough to reject
  // the whole set.
  m_ports.live.sets.push_back({test::patternImage(64, 0, 0), test::patternImage(64, 48, 1),
                               test::patternImage(64, 48, 2), test::patternImage(64, 48, 3)});
  m_ports.synthesis = {1, 0};
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 1}}));
  EXPECT_EQ(m_cycle.mode(), kModeIdle);

  liveSet();
  m_ports.synthesis = {1, 0};
  ASSERT_TRUE(m_cycle.execute());
  m_ports.live.sets.push_back(FakeCrawlerViewPorts::fourImages(64, 48));
  // A 64 x 48 image needs 64 * 48 * 3 = 9216 bytes. With 9215 the size no longer agrees with the
  // stated width and height.
  m_ports.live.sets.back()[2].pixels.pop_back();
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(m_cycle.mode(), kModeLiveView);
  // The two are the failure {1, 1} from the first request and the success {0, 1} from the second;
  // the broken refresh added none.
  EXPECT_EQ(m_ports.notices.size(), 2u) << "a refresh has no client to tell";
  EXPECT_EQ(m_ports.views.size(), 1u);
}

TEST_F(CycleTest, StoredRequestForwardsTheKeyAndServesRovantasAnswer) {
  fv::ScopedLogCapture cap;
  forwardSelect(20240501);
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerViewReqSynthesis(),Param1 = 2,Param2 = 20240501\n"
            "[debug]Matrix Mode = 1\n"
            "[debug]usSetCrawlerSelReqImageSelect = 0,param1 = 20240501\n");
  EXPECT_EQ(m_ports.selectRequest.calls, std::vector<uint32_t>{20240501});

  cap.clear();
  rovantaAnswers(0);
  // The position is written on after the shot is composed, so it has to be waiting when the notice
  // is served.
  m_ports.stored.positions.push_back({36.075, 140.105});
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerSelNotice(),Param1 = 0,Param2 = 0\n"
            "[debug]Matrix Mode = 2\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 0,param2 = 2\n");
  // The cycle empties the notice mailbox once it has taken the notice; otherwise the next step
  // would find the same answer again.
  EXPECT_EQ(m_ports.selNotice.value, kEmpty);
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{0, 2}}));
  EXPECT_EQ(m_ports.views.size(), 1u);
  ASSERT_EQ(m_ports.positionsSent.size(), 1u);
  EXPECT_EQ(m_ports.positionsSent[0].latitude, 36.075);
}

TEST_F(CycleTest, AShotLeftOnThePortBeforeTheForwardIsNeverServed) {
  storedSet(100, 50);  // an answer to an earlier request that had already failed
  forwardSelect(7);
  m_ports.selNotice.value = {0, 0};  // success notice, but no new shot arrived
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(m_cycle.execute());
  // On this failure the notice goes out before the mode line, the reverse of the order on success.
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerSelNotice(),Param1 = 0,Param2 = 0\n"
            "[warning]Input DB Image No Change!!\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 1,param2 = 2\n"
            "[debug]Matrix Mode = 0\n");
  EXPECT_TRUE(m_ports.views.empty());
}

TEST_F(CycleTest, SlideIsRefusedInModeZeroForwardedInModeTwoAndLeftWaitingInTheLiveView) {
  m_ports.slide = 1;
  fv::ScopedLogCapture cap;
  // A refusal is a proper answer to the client and not a fault of the cycle, so the step returns
  // true and no mode line is logged.
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerViewReqSlide(),Param1 = 1\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 3,param2 = 2\n");
  EXPECT_EQ(m_cycle.mode(), kModeIdle);
  EXPECT_TRUE(m_ports.slideRequest.calls.empty());

  liveSet();
  m_ports.synthesis = {1, 0};
  ASSERT_TRUE(m_cycle.execute());
  m_ports.slide = 2;
  // The fake zeroes the slide whenever it is taken, so finding 2 afterwards proves that the live
  // view does not even poll this mailbox, although the table has an entry for it.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.slide, 2u) << "neither taken nor refused in the live view";

  // After a stored request the waiting slide is taken in the first cycle in mode 2.
  forwardSelect(9);
  EXPECT_EQ(m_ports.slide, 2u);
  rovantaAnswers(0);
  // This step is used up by the crawler-select notice, so the slide waits for one more.
  ASSERT_TRUE(m_cycle.execute());
  cap.clear();
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerViewReqSlide(),Param1 = 2\n"
            "[debug]Matrix Mode = 3\n"
            "[debug]usSetCrawlerSelReqSlide = 0,param1 = 2\n");
  EXPECT_EQ(m_ports.slideRequest.calls, std::vector<uint32_t>{2});
  EXPECT_EQ(m_cycle.mode(), kModeWaitSlide);
}

TEST_F(CycleTest, StoredSuccessAfterASlidePostsTwoTwo) {
  showStoredShot();
  m_ports.slide = 1;
  ASSERT_TRUE(m_cycle.execute());
  ASSERT_EQ(m_cycle.mode(), kModeWaitSlide);
  // Notice 2 is the success code for a slide, as 0 is for a select, and it is passed on as param1
  // of the posted notice.
  rovantaAnswers(2);
  fv::ScopedLogCapture cap;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[debug]GetCrawlerSelNotice(),Param1 = 2,Param2 = 0\n"
            "[debug]Matrix Mode = 2\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 2,param2 = 2\n");
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{2, 2}}));
  EXPECT_EQ(m_ports.views.size(), 2u);
}

TEST_F(CycleTest, RovantasFailureNoticesEndTheRequestWithTheTablesMode) {
  forwardSelect(3);
  rovantaAnswers(1, false);
  // The failure was reported by the other component and handled by a table cell, so the step
  // itself succeeds. Cell R0 gives mode 0 here; for a slide, R2 below gives mode 2.
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_cycle.mode(), kModeIdle);
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 2}}));

  showStoredShot();
  m_ports.slide = 2;
  ASSERT_TRUE(m_cycle.execute());
  rovantaAnswers(3, false);
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_cycle.mode(), kModeStoredShown);
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{3, 2}}));
}

TEST_F(CycleTest, RequestsWaitInTheirMailboxesWhileAForwardIsOutstanding) {
  forwardSelect(3);
  m_ports.synthesis = {2, 4};
  m_ports.slide = 1;
  fv::ScopedLogCapture cap;
  // Mode 1 takes no requests, and the clock stands still, so the wait cannot run out during these
  // steps.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_ports.synthesis.key, 4u);
  EXPECT_EQ(m_ports.slide, 1u);
  rovantaAnswers(0);
  ASSERT_TRUE(m_cycle.execute());
  // Both requests are waiting now and the synthesis request is polled first. Had the slide gone
  // first, the mode would be 3 and key 4 would be missing from the calls.
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.selectRequest.calls, (std::vector<uint32_t>{3, 4}));
}

TEST_F(CycleTest, RovantaNoticesOutsideAWaitAreEmptiedAndThoseOverThreeLeftAlone) {
  for (uint16_t mode : {kModeIdle, kModeStoredShown, kModeLiveView}) {
    m_cycle.enterModeForTest(mode);
    m_ports.selNotice.value = {0, 0};
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(m_cycle.execute());
    // This is the only line, even in the live view with no new set, where a refresh would have
    // logged its warning: the notice takes up the whole step.
    EXPECT_EQ(cap.text(), "[debug]GetCrawlerSelNotice(),Param1 = 0,Param2 = 0\n");
    EXPECT_EQ(m_ports.selNotice.value, kEmpty);
    EXPECT_EQ(m_cycle.mode(), mode);
  }
  m_cycle.enterModeForTest(kModeWaitSelect);
  m_ports.selNotice.value = {5, 0};
  const int sets = m_ports.selNotice.sets;
  fv::ScopedLogCapture cap;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(m_ports.selNotice.value, (fv::NoticePair{5, 0}));
  // The count of writes shows that the value was left untouched, not emptied and put back.
  EXPECT_EQ(m_ports.selNotice.sets, sets);
  EXPECT_TRUE(m_ports.notices.empty());
}

// A request that fails inside the component: its failure notice, back to the mode it came
// from, and the cycle reports the failure (the key 0 excepted).
struct FailureCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool slide;  // a slide from a stored shot, else a select from mode 0
  // Sets the fault switches before the request is posted.
  std::function<void(FakeCrawlerViewPorts&)> arrange;
  uint32_t key;
  bool rovanta_success;  // the crawler-select success notice arrives
  // Runs between the two steps, because a set put on the port before the forward would be
  // discarded by it.
  std::function<void(FakeCrawlerViewPorts&)> answer;
  // Expected from the last step run, which is the second one when rovanta_success is set.
  bool cycle_result;
  // Must match the logged text letter for letter; "" skips the check.
  const char* last_line;
};

const auto kNothing = [](FakeCrawlerViewPorts&) {};

// The rows follow a request along its path: a bad key, a forward that fails or is refused, then a
// missing or broken set. A refusal code is logged as it came, so result 2 on a slide gives "=
// 2,param1 = 1".
const FailureCase kFailures[] = {
    {"SelectKeyZero", false, kNothing, 0, false, kNothing, true,
     "[warining]DB Image Select Prameter Error = 0"},
    {"SelectGuardFails", false, [](FakeCrawlerViewPorts& p) { p.selectRequest.guard_fails = true; },
     8, false, kNothing, false, ""},
    {"SelectRefused", false, [](FakeCrawlerViewPorts& p) { p.selectRequest.result = 1; }, 8, false,
     kNothing, false, "[error]usSetCrawlerSelReqImageSelect = 1,param1 = 8"},
    {"StoredSetMissing", false, kNothing, 8, true, kNothing, false,
     "[warning]Input DB Image No Change!!"},
    {"StoredSetBroken", false, kNothing, 8, true,
     [](FakeCrawlerViewPorts& p) {
       p.stored.sets.push_back(FakeCrawlerViewPorts::fourImages(64, 48));
       p.stored.sets.back()[1].height = 0;
     },
     false, "[error]Input DB Image Broken!! width = 64 ,hight = 0"},
    {"SlideGuardFails", true, [](FakeCrawlerViewPorts& p) { p.slideRequest.guard_fails = true; }, 0,
     false, kNothing, false, ""},
    {"SlideRefused", true, [](FakeCrawlerViewPorts& p) { p.slideRequest.result = 2; }, 0, false,
     kNothing, false, "[error]usSetCrawlerSelReqSlide = 2,param1 = 1"},
    {"SlidSetMissing", true, kNothing, 0, true, kNothing, false,
     "[warning]Input DB Image No Change!!"},
};

class RequestFailure : public CycleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RequestFailure, EndsWithTheFailureNoticeAndTheModeItCameFrom) {
  const FailureCase& c = GetParam();
  // Done before the capture starts, so that the log holds only lines of the request under test.
  if (c.slide) showStoredShot();
  c.arrange(m_ports);
  fv::ScopedLogCapture cap;
  if (c.slide) {
    m_ports.slide = 1;
  } else {
    m_ports.synthesis = {2, c.key};
  }
  bool result = m_cycle.execute();
  if (c.rovanta_success) {
    // The forward itself must succeed in these rows; the failure belongs to the second step.
    ASSERT_TRUE(result);
    c.answer(m_ports);
    m_ports.selNotice.value = {c.slide ? 2u : 0u, 0};
    result = m_cycle.execute();
  }
  EXPECT_EQ(result, c.cycle_result);
  const fv::NoticePair failure = c.slide ? fv::NoticePair{3, 2} : fv::NoticePair{1, 2};
  // Comparing the whole list checks that there is exactly one notice, neither none nor two.
  EXPECT_EQ(m_ports.notices, std::vector<fv::NoticePair>{failure});
  const uint16_t from = c.slide ? kModeStoredShown : kModeIdle;
  EXPECT_EQ(m_cycle.mode(), from);
  if (*c.last_line) {
    // The added line end stops "param1 = 8" from matching a longer number such as 80. Where the
    // line stands in the log is not checked.
    EXPECT_NE(cap.text().find(std::string(c.last_line) + "\n"), std::string::npos) << cap.text();
  }

  // The next request is served.
  liveSet();
  m_ports.synthesis = {1, 0};
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{0, 1}));
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Cases, RequestFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CycleTest, AForwardFromTheLiveViewGoesBackToItWhenItFails) {
  liveSet();
  m_ports.synthesis = {1, 0};
  ASSERT_TRUE(m_cycle.execute());
  m_ports.selectRequest.result = 1;
  m_ports.synthesis = {2, 8};
  EXPECT_FALSE(m_cycle.execute());
  // A forward that fails at once restores the mode it started from, 4 here, and not mode 0.
  EXPECT_EQ(m_cycle.mode(), kModeLiveView);
  EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{1, 2}));
}

TEST_F(CycleTest, NoAnswerWithinTheWaitLimitFailsTheRequest) {
  m_params.rovanta_wait_ms = 2000;
  forwardSelect(8);
  fv::ScopedLogCapture cap;
  // Exactly 2000 ms is still within the limit; the request fails only when more than that has
  // passed, at 2001 ms.
  m_now += 2000ms;
  EXPECT_TRUE(m_cycle.execute());
  EXPECT_EQ(cap.text(), "");
  m_now += 1ms;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(cap.text(),
            "[error]CrawlerSelNotice not received within 2000 ms\n"
            "[debug]usSetCrawlerViewNotice(),param1 = 1,param2 = 2\n"
            "[debug]Matrix Mode = 0\n");
  EXPECT_EQ(m_ports.notices, (std::vector<fv::NoticePair>{{1, 2}}));

  showStoredShot();
  m_ports.slide = 1;
  ASSERT_TRUE(m_cycle.execute());
  // The wait runs from the slide's own forward: the clock already stood at 2001 ms then, and the
  // request fails at 4002 ms.
  m_now += 2001ms;
  EXPECT_FALSE(m_cycle.execute());
  EXPECT_EQ(m_cycle.mode(), kModeStoredShown);
  EXPECT_EQ(m_ports.notices.back(), (fv::NoticePair{3, 2}));
}

TEST_F(CycleTest, ResetEmptiesMailboxesAndPortsAndKeepsTheSlots) {
  // Starts from mode 2 with something waiting in both mailboxes and on both image ports, so that
  // each has something to lose.
  showStoredShot();
  m_ports.slide = 1;
  m_ports.synthesis = {2, 3};
  liveSet();
  storedSet();
  m_ports.live.positions.push_back({1.0, 2.0});
  const int resets = m_ports.resets;
  fv::ScopedLogCapture cap;
  m_cycle.reset();
  EXPECT_EQ(cap.text(), "") << "the reset sets the mode without its line";
  EXPECT_EQ(m_cycle.mode(), kModeIdle);
  EXPECT_EQ(m_ports.resets, resets + 1);
  EXPECT_EQ(m_ports.slide, 0u);
  EXPECT_TRUE(m_ports.live.sets.empty());
  EXPECT_TRUE(m_ports.stored.sets.empty());
  EXPECT_TRUE(m_ports.live.positions.empty());
  EXPECT_EQ(m_cycle.synthesis().position().latitude, 0.0);
  // The pixel memory of a slot outlives the reset.
  EXPECT_NE(m_cycle.synthesis().slot(0).image.pixels, nullptr);
}

}  // namespace
}  // namespace blendora
}  // namespace fv
