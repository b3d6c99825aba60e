// rtmctl's parts that need no naming service: the layout of `list` and the refusals of
// a bad command line.
#include "rtmctl.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fv {
namespace tools {
namespace {

TEST(RtmctlListTest, NothingRegisteredIsOneLine) {
  std::ostringstream out;
  writeComponentList({}, out);
  EXPECT_EQ(out.str(), "no components in the naming service\n");
}

TEST(RtmctlListTest, ShortNamesKeepTheUsualColumns) {
  std::ostringstream out;
  writeComponentList({{"Parqueta0", "Parqueta", "ACTIVE"}, {"Gone0", "-", "UNREACHABLE"}}, out);
  // Parqueta0 has 9 characters and gets 15 blanks to reach 24, then one blank between columns; the
  // state is not padded, so no line ends in blanks.
  EXPECT_EQ(out.str(),
            "Parqueta0                Parqueta         ACTIVE\n"
            "Gone0                    -                UNREACHABLE\n");
}

TEST(RtmctlListTest, LongNamesWidenTheirColumn) {
  std::ostringstream out;
  // The long names have 33 and 20 characters, past the least widths of 24 and 16, so the short
  // second row is padded to 33 and 20 as well.
  writeComponentList({{"AdditionalDataStoreWithALongName0", "AdditionalDataStoreX", "ACTIVE"},
                      {"Parqueta0", "Parqueta", "INACTIVE"}},
                     out);
  EXPECT_EQ(out.str(),
            "AdditionalDataStoreWithALongName0 AdditionalDataStoreX ACTIVE\n"
            "Parqueta0                         Parqueta             INACTIVE\n");
}

struct BadUse {
  std::vector<std::string> args;
  std::string why;  // the reason on the one line the tool writes
};

// Names the failing line in GoogleTest's output; an empty line prints nothing.
void PrintTo(const BadUse& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

class RtmctlBadUseTest : public ::testing::TestWithParam<BadUse> {};

// Compares the whole of both streams: one line on err with the reason and the pointer to --help,
// and nothing on out. No naming service is needed, since each line is refused before the ORB is
// set up.
TEST_P(RtmctlBadUseTest, RefusedBeforeAnyCall) {
  std::ostringstream out, err;
  EXPECT_EQ(runRtmctl(GetParam().args, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "rtmctl: " + GetParam().why + " (rtmctl --help: the usage)\n");
}

// The -f row carries a valid command, so only the unreadable file can be what refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtmctlBadUseTest,
    ::testing::Values(
        BadUse{{"-t", "abc", "list"}, "-t: Value abc not in range 1 to 4294967295"},
        BadUse{{"-t", "-1", "list"}, "-t: Value -1 not in range 1 to 4294967295"},
        BadUse{{"-t", "0", "state", "Parqueta0"}, "-t: Value 0 not in range 1 to 4294967295"},
        BadUse{{"--timeout", "0", "list"},
               "--timeout: Value 0 not in range 0.001000 to 86400.000000"},
        BadUse{{"--timeout", "2", "-t", "2000", "list"}, "--timeout excludes -t"},
        BadUse{{}, "no command"},
        BadUse{{"frobnicate"}, "\"frobnicate\" followed by 0 word(s) is no command"},
        BadUse{{"state"}, "\"state\" followed by 0 word(s) is no command"},
        BadUse{{"list", "Parqueta0"}, "\"list\" followed by 1 word(s) is no command"},
        BadUse{{"-f", "/nonexistent/rtc.conf", "list"}, "cannot read /nonexistent/rtc.conf"}));

TEST(RtmctlHelpTest, HelpAndVersionGoToOutWithSuccess) {
  std::ostringstream out, err;
  EXPECT_EQ(runRtmctl({"list", "--help"}, out, err), 0);
  EXPECT_NE(out.str().find("--timeout"), std::string::npos) << out.str();
  std::ostringstream version;
  // The unknown command brings no refusal, because the parser settles --version first.
  EXPECT_EQ(runRtmctl({"--version", "frobnicate"}, version, err), 0);
  EXPECT_EQ(version.str(), "rtmctl 1.0.0\n");
  // Both runs share err, so this one check covers the two.
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace tools
}  // namespace fv
