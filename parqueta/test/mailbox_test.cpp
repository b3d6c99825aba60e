// The make-tile request and notice mailboxes: checks, ParamErr lines, initial and
// reset values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/log.h"
#include "parqueta/TileGenerateSVC_impl.h"
#include "tests/support/notice_mailbox_check.h"

namespace fv {
namespace parqueta {
namespace {

// One request in the order of the servant's arguments; the field types match the CORBA signature,
// so set and get can pass them straight through.
struct Values {
  CORBA::ULong p1, p2, p3;
  CORBA::Double p4, p5, p6, p7;
  CORBA::ULong p8;
};

// Lies inside every accepted range, and its values differ from one another except where small
// numbers allow no confusion, so two swapped doubles would show up in a comparison.
const Values kGood{1, 2, 7, 35.5, 139.25, 35.75, 139.5, 19};

struct RejectCase {
  const char* name;
  Values v;
  const char* line;  // the ParamErr line without its prefix
};

// NaN compares false with everything, so a check written as value <= 0 alone would let it through.
// Defined ahead of kRejects, which uses it during its own initialisation.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The good request with its value number `n` (1 to 8) replaced.
Values withParam(int n, double value) {
  Values v = kGood;
  // The two tables run in parallel: for each n exactly one of them holds a pointer. With n = 8,
  // whole[7] is &p8 and real[7] is null. An n outside 1 to 8 would read past both.
  CORBA::ULong* const whole[] = {&v.p1, &v.p2, &v.p3, nullptr, nullptr, nullptr, nullptr, &v.p8};
  CORBA::Double* const real[] = {nullptr, nullptr, nullptr, &v.p4, &v.p5, &v.p6, &v.p7, nullptr};
  // The cast back to ULong loses nothing here, since even 4294967295 is exact in a double.
  if (whole[n - 1] != nullptr) {
    *whole[n - 1] = static_cast<CORBA::ULong>(value);
  } else {
    *real[n - 1] = value;
  }
  return v;
}

// Each row spoils a single value of kGood, so a failure points at one range check. The line still
// lists all eight values, with 0.0 printed as 0 and the largest ULong printed unsigned rather than
// as -1.
const RejectCase kRejects[] = {
    {"Param1Zero", withParam(1, 0), "0, 2, 7, 35.5, 139.25, 35.75, 139.5, 19"},
    {"Param1Four", withParam(1, 4), "4, 2, 7, 35.5, 139.25, 35.75, 139.5, 19"},
    {"Param2Zero", withParam(2, 0), "1, 0, 7, 35.5, 139.25, 35.75, 139.5, 19"},
    {"Param2Four", withParam(2, 4), "1, 4, 7, 35.5, 139.25, 35.75, 139.5, 19"},
    {"Param3Zero", withParam(3, 0), "1, 2, 0, 35.5, 139.25, 35.75, 139.5, 19"},
    {"Param4Zero", withParam(4, 0.0), "1, 2, 7, 0, 139.25, 35.75, 139.5, 19"},
    {"Param5Negative", withParam(5, -1.5), "1, 2, 7, 35.5, -1.5, 35.75, 139.5, 19"},
    {"Param6NaN", withParam(6, kNaN), "1, 2, 7, 35.5, 139.25, nan, 139.5, 19"},
    {"Param7Negative", withParam(7, -0.25), "1, 2, 7, 35.5, 139.25, 35.75, -0.25, 19"},
    {"Param8Seventeen", withParam(8, 17), "1, 2, 7, 35.5, 139.25, 35.75, 139.5, 17"},
    {"Param8TwentyTwo", withParam(8, 22), "1, 2, 7, 35.5, 139.25, 35.75, 139.5, 22"},
    {"AllBitsSet", withParam(1, 4294967295u), "4294967295, 2, 7, 35.5, 139.25, 35.75, 139.5, 19"},
};

Values get(TileGenerateReqMakeTileSVC_impl& s) {
  // Zeroed first, so a value the getter failed to fill would read as 0 instead of being
  // indeterminate.
  Values v{};
  s.GetTileGenerateReqMakeTile(v.p1, v.p2, v.p3, v.p4, v.p5, v.p6, v.p7, v.p8);
  return v;
}

CORBA::UShort set(TileGenerateReqMakeTileSVC_impl& s, const Values& v) {
  return s.usSetTileGenerateReqMakeTile(v.p1, v.p2, v.p3, v.p4, v.p5, v.p6, v.p7, v.p8);
}

// Doubles are compared exactly, as the mailbox should hand back what was stored without
// arithmetic. A NaN would never match here.
void expectValues(const Values& got, const Values& want) {
  EXPECT_EQ(got.p1, want.p1);
  EXPECT_EQ(got.p2, want.p2);
  EXPECT_EQ(got.p3, want.p3);
  EXPECT_EQ(got.p4, want.p4);
  EXPECT_EQ(got.p5, want.p5);
  EXPECT_EQ(got.p6, want.p6);
  EXPECT_EQ(got.p7, want.p7);
  EXPECT_EQ(got.p8, want.p8);
}

// Zoom level 18 is the one value that is not zero. This request could not be stored through set,
// which refuses a first value of 0.
const Values kReset{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 18};

class RejectedRequest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedRequest, ReturnsOneLogsParamErrAndKeepsTheStoredRequest) {
  TileGenerateReqMakeTileSVC_impl servant;
  // Storing a good request first lets the last check tell a kept request from one that was reset
  // or overwritten.
  ASSERT_EQ(set(servant, kGood), 0);
  // Starts after the accepted set, so the capture covers just the refused one.
  fv::ScopedLogCapture cap;
  EXPECT_EQ(set(servant, GetParam().v), 1);
  // The whole captured text is compared, so a second log line would fail the test too.
  EXPECT_EQ(cap.text(),
            std::string("[error]TileGenerateReqMakeTileSVC_impl::usSetTileGenerateReqMakeTile():"
                        "ParamErr = ") +
                GetParam().line + "\n");
  expectValues(get(servant), kGood);
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const RejectCase& row, std::ostream* os) { *os << row.name; }

// Row names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedRequest, ::testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows touch 1 and 3 for the first two values, 1 and the largest ULong for the third, and 18
// and 21 for the zoom level; the doubles only have to be above zero.
TEST(RequestMailbox, AcceptsTheEdgesOfEveryRangeSilently) {
  const Values accepted[] = {
      {1, 1, 1, 1e-300, 1e-300, 1e-300, 1e-300, 18},
      {3, 3, 4294967295u, 1e300, 1e300, 1e300, 1e300, 21},
      {2, 3, 5, 0.5, 0.5, 0.5, 0.5, 20},
  };
  // One servant takes all the rows, so each accepted request must also replace the one before it.
  TileGenerateReqMakeTileSVC_impl servant;
  for (const Values& v : accepted) {
    fv::ScopedLogCapture cap;
    EXPECT_EQ(set(servant, v), 0);
    EXPECT_EQ(cap.text(), "");
    expectValues(get(servant), v);
  }
}

TEST(RequestMailbox, StartsAndResetsToTheEmptyRequestAndGetsDoNotClear) {
  TileGenerateReqMakeTileSVC_impl servant;
  expectValues(get(servant), kReset);
  ASSERT_EQ(set(servant, kGood), 0);
  expectValues(get(servant), kGood);
  // Reading twice shows that the first read left the request in place.
  expectValues(get(servant), kGood);
  servant.reset();
  expectValues(get(servant), kReset);
}

// The component empties the mailbox of a failed request so that its retry is new, but
// never drops a request a client wrote after the one that failed.
TEST(RequestMailbox, ResetIfHoldingEmptiesOnlyTheServedRequest) {
  TileGenerateReqMakeTileSVC_impl servant;
  ASSERT_EQ(set(servant, kGood), 0);
  // A copy of the request, so the later sets cannot change it.
  const TileRequest served = servant.request();
  // Differs from kGood only in its third value, 8 instead of 7, so that value has to take part in
  // the comparison.
  const Values later{1, 2, 8, 35.5, 139.25, 35.75, 139.5, 19};
  ASSERT_EQ(set(servant, later), 0);
  servant.resetIfHolding(served);
  expectValues(get(servant), later);
  // Writes equal values again: the match goes by content, so the copy taken from the first write
  // still empties the mailbox.
  ASSERT_EQ(set(servant, kGood), 0);
  servant.resetIfHolding(served);
  expectValues(get(servant), kReset);
}

TEST(NoticeMailbox, AcceptsEveryPairAndResetsToEmpty) {
  TileGenerateNoticeSVC_impl servant;
  // The shared check receives the setter and getter as member pointers; the pairs put a zero once
  // in each position.
  fvtest::expectNoticeMailbox(servant, &TileGenerateNoticeSVC_impl::usSetTileGenerateNotice,
                              &TileGenerateNoticeSVC_impl::GetTileGenerateNotice,
                              {{0, 1}, {12345, 0}});
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
