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

// An empty list still prints one full line ended by a newline, not an empty output.
TEST(RtmctlListTest, NothingRegisteredIsOneLine) {
  std::ostringstream out;
  writeComponentList({}, out);
  EXPECT_EQ(out.str(), "no components in the naming service\n");
}

// The name is padded to 24 characters and the second field to 16, each followed by one space, so
// "Parqueta0" is followed by 16 spaces. The last field gets no padding.
TEST(RtmctlListTest, ShortNamesKeepTheUsualColumns) {
  std::ostringstream out;
  writeComponentList({{"Parqueta0", "Parqueta", "ACTIVE"}, {"Gone0", "-", "UNREACHABLE"}}, out);
  EXPECT_EQ(out.str(),
            "Parqueta0                Parqueta         ACTIVE\n"
            "Gone0                    -                UNREACHABLE\n");
}

// The 33-character name and the 20-character second field exceed 24 and 16, so each column grows
// to its longest entry and the shorter row is padded to match.
TEST(RtmctlListTest, LongNamesWidenTheirColumn) {
  std::ostringstream out;
  writeComponentList({{"AdditionalDataStoreWithALongName0", "AdditionalDataStoreX", "ACTIVE"},
                      {"Parqueta0", "Parqueta", "INACTIVE"}},
                     out);
  EXPECT_EQ(out.str(),
            "AdditionalDataStoreWithALongName0 AdditionalDataStoreX ACTIVE\n"
            "Parqueta0                         Parqueta             INACTIVE\n");
}

// One refused command line: the arguments without the program name, and the exact text expected on
// the error stream.
struct BadUse {
  std::vector<std::string> args;
  std::string err;
};

class RtmctlBadUseTest : public ::testing::TestWithParam<BadUse> {};

// Compared byte for byte, both on the error stream for a bad command and on the output stream for
// --help.
const char* const kUsage =
    "usage: rtmctl [-n host:port] [-f FILE] [-t ms] list\n"
    "       rtmctl [-n host:port] [-f FILE] [-t ms] state|activate|deactivate|reset|exit "
    "<instance>\n";

TEST_P(RtmctlBadUseTest, RefusedBeforeAnyCall) {
  std::ostringstream out, err;
  EXPECT_EQ(runRtmctl(GetParam().args, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), GetParam().err);
}

// A bad -t value gets its own line before the usage text; an unknown command, a missing instance
// or an extra argument gets the usage alone. The unreadable file gets its line without the usage.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtmctlBadUseTest,
    ::testing::Values(
        BadUse{{"-t", "abc", "list"},
               std::string("rtmctl: -t wants a time in ms from 1 to 4294967295, not \"abc\"\n") +
                   kUsage},
        BadUse{{"-t", "-1", "list"},
               std::string("rtmctl: -t wants a time in ms from 1 to 4294967295, not \"-1\"\n") +
                   kUsage},
        BadUse{{"-t", "0", "state", "Parqueta0"},
               std::string("rtmctl: -t wants a time in ms from 1 to 4294967295, not \"0\"\n") +
                   kUsage},
        BadUse{{"frobnicate"}, kUsage}, BadUse{{"state"}, kUsage},
        BadUse{{"list", "Parqueta0"}, kUsage},
        BadUse{{"-f", "/nonexistent/rtc.conf", "list"},
               "rtmctl: cannot read /nonexistent/rtc.conf\n"}));

TEST(RtmctlHelpTest, HelpGoesToOutWithSuccess) {
  std::ostringstream out, err;
  EXPECT_EQ(runRtmctl({"--help"}, out, err), 0);
  EXPECT_EQ(out.str(), kUsage);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace tools
}  // namespace fv
