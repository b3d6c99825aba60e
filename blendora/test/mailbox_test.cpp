// The crawler-view mailboxes: checks, ParamErr lines, initial and reset values, takes.
#include <gtest/gtest.h>

#include <string>

#include "blendora/CrawlerViewSVC_impl.h"
#include "common/log.h"
#include "tests/support/notice_mailbox_check.h"

namespace fv {
namespace blendora {
namespace {

// Checks the mailbox servants directly, without the cycle that empties them. Values go in through
// the setters and come out through the getters, which leave them in place, or through take(),
// which hands a request over once. The synthesis and slide setters answer 0 when they accept and 1
// with an error line when they refuse.
struct SynthesisSetCase {
  CORBA::ULong p1, p2;
  CORBA::UShort result;
  const char* line;  // "" when accepted silently
};

TEST(SynthesisMailbox, AcceptsSourceOneOrTwoWithAnyKey) {
  const SynthesisSetCase cases[] = {
      {3, 5, 1,
       "[error]CrawlerViewReqSynthesisSVC_impl::usSetCrawlerViewReqSynthesis():"
       "ParamErr = 3\n"},
      {0, 5, 1,
       "[error]CrawlerViewReqSynthesisSVC_impl::usSetCrawlerViewReqSynthesis():"
       "ParamErr = 0\n"},
      {4294967295u, 1, 1,
       "[error]CrawlerViewReqSynthesisSVC_impl::usSetCrawlerViewReqSynthesis():"
       "ParamErr = 4294967295\n"},
      {2, 0, 0, ""},
      {1, 77, 0, ""},
  };
  CrawlerViewReqSynthesisSVC_impl servant;
  // 9 is a value the servant would not give, so the zeros below must have been written by the
  // getter.
  CORBA::ULong a = 9, b = 9;
  servant.GetCrawlerViewReqSynthesis(a, b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
  // Gives the refused cases that come first something to preserve.
  ASSERT_EQ(servant.usSetCrawlerViewReqSynthesis(2, 11), 0);
  CORBA::ULong want1 = 2, want2 = 11;
  for (const SynthesisSetCase& c : cases) {
    fv::ScopedLogCapture cap;
    EXPECT_EQ(servant.usSetCrawlerViewReqSynthesis(c.p1, c.p2), c.result) << c.p1;
    EXPECT_EQ(cap.text(), c.line);
    // The expected pair moves only on acceptance: it stays 2, 11 through the three refusals, then
    // becomes 2, 0 and finally 1, 77.
    if (c.result == 0) {
      want1 = c.p1;
      want2 = c.p2;
    }
    servant.GetCrawlerViewReqSynthesis(a, b);
    // The second read shows that reading does not empty the mailbox.
    servant.GetCrawlerViewReqSynthesis(a, b);
    EXPECT_EQ(a, want1);
    EXPECT_EQ(b, want2);
  }
}

TEST(SynthesisMailbox, TakeEmptiesARequestAndLeavesAnEmptyMailbox) {
  CrawlerViewReqSynthesisSVC_impl servant;
  // Key 0 is accepted here, so source and not key tells a request from an empty mailbox.
  ASSERT_EQ(servant.usSetCrawlerViewReqSynthesis(2, 0), 0);
  const SynthesisRequest r = servant.take();
  EXPECT_EQ(r.source, 2u);
  EXPECT_EQ(r.key, 0u);
  EXPECT_EQ(servant.take().source, 0u);
  ASSERT_EQ(servant.usSetCrawlerViewReqSynthesis(1, 4), 0);
  servant.reset();
  EXPECT_EQ(servant.request().source, 0u);
  EXPECT_EQ(servant.request().key, 0u);
}

TEST(SlideMailbox, AcceptsOneOrTwoAndTakesOnce) {
  CrawlerViewReqSlideSVC_impl servant;
  CORBA::ULong v = 9;
  servant.GetCrawlerViewReqSlide(v);
  EXPECT_EQ(v, 0u);
  // The values just below and just above the accepted range.
  for (CORBA::ULong bad : {0u, 3u}) {
    fv::ScopedLogCapture cap;
    EXPECT_EQ(servant.usSetCrawlerViewReqSlide(bad), 1);
    EXPECT_EQ(cap.text(),
              "[error]CrawlerViewReqSlideSVC_impl::usSetCrawlerViewReqSlide():"
              "ParamErr = " +
                  std::to_string(bad) + "\n");
  }
  EXPECT_EQ(servant.usSetCrawlerViewReqSlide(2), 0);
  servant.GetCrawlerViewReqSlide(v);
  EXPECT_EQ(v, 2u);
  // Still 2 after the getter has read it; only this take empties the mailbox.
  EXPECT_EQ(servant.take(), 2u);
  EXPECT_EQ(servant.take(), 0u);
  EXPECT_EQ(servant.usSetCrawlerViewReqSlide(1), 0);
  servant.reset();
  EXPECT_EQ(servant.value(), 0u);
}

TEST(NoticeMailbox, StartsEmptyAcceptsEveryPairAndResets) {
  CrawlerViewNoticeSVC_impl servant;
  // The setter and getter go in as member pointers, so one shared check can serve mailboxes whose
  // methods have different names. The pair 123, 456 lies well outside the codes the cycle posts:
  // this mailbox has no range check.
  fvtest::expectNoticeMailbox(servant, &CrawlerViewNoticeSVC_impl::usSetCrawlerViewNotice,
                              &CrawlerViewNoticeSVC_impl::GetCrawlerViewNotice,
                              {{3, 2}, {123, 456}});
}

}  // namespace
}  // namespace blendora
}  // namespace fv
