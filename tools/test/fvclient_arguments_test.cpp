// fvclient's command line taken apart in-process: what is accepted with which values,
// and what is refused with which message, before any ORB exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fvclient.h"

namespace fv {
namespace tools {
namespace {

// The parameter turns a literal such as 1, an int, into std::uint32_t before the ArgValue is
// built, so expected values carry the unsigned type and 4294967295 fits.
ArgValue num(std::uint32_t v) { return v; }
// Whole literals become doubles too: dbl(90) is what coordinate-query must give for the word 90.
ArgValue dbl(double v) { return v; }
ArgValue str(const char* v) { return std::string(v); }

// One row of the tables below. The exit code picks the half that counts: 0 has command and values
// compared, any other has error compared and the rest ignored.
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string error;    // for a refused line
  std::string command;  // for an accepted line
  // In the order of the words once the options are taken out: with -n and its value between 1 and
  // 20, map-info still expects 1 and 20.
  ArgValues values;
};

Case accepted(std::vector<std::string> args, std::string command, ArgValues values) {
  return Case{std::move(args), 0, "", std::move(command), std::move(values)};
}

// Bad use has an exit status of its own, 2.
Case refused(std::vector<std::string> args, std::string error) {
  // The braces fill Case in member order. The error and the command are both texts, so swapping
  // them here would still compile and show only as failing rows.
  return Case{std::move(args), 2, std::move(error), "", {}};
}

// GoogleTest finds this through the namespace of Case and prints it for a failing row. The
// brackets keep word borders visible: make-plan-list with an empty argument prints as
// [make-plan-list][].
void PrintTo(const Case& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

// Holds no state; it ties the one test body to the three tables, whose rows run as separate tests.
class ClientArguments : public ::testing::TestWithParam<Case> {};

TEST_P(ClientArguments, AcceptOrRefuse) {
  const Case& c = GetParam();
  const Invocation got = parseArguments(c.args);
  // Does not stop on a mismatch, so a line refused by mistake still shows its message further
  // down.
  EXPECT_EQ(got.exit_code, c.exit_code);
  if (c.exit_code != 0) {
    // The flag is checked besides the exit status, and the return below leaves command and values
    // of a refused line unexamined.
    EXPECT_TRUE(got.usage_error);
    EXPECT_EQ(got.error, c.error);
    return;
  }
  EXPECT_FALSE(got.usage_error) << got.error;
  // Stops the test here, because the next line reads through the pointer and a null one would
  // crash the whole run.
  ASSERT_NE(got.command, nullptr);
  EXPECT_EQ(got.command->name, c.command);
  // Compares doubles exactly: the text 36.085 must parse to the same double as the literal 36.085,
  // so a detour through float would fail.
  EXPECT_EQ(got.values, c.values);
}

// Every sub-command with the arguments it takes.
INSTANTIATE_TEST_SUITE_P(
    EverySubCommand, ClientArguments,
    ::testing::Values(
        accepted(
            {"make-tiles", "1", "2", "3", "36.08", "140.09", "36.04", "140.11", "20"}, "make-tiles",
            {num(1), num(2), num(3), dbl(36.08), dbl(140.09), dbl(36.04), dbl(140.11), num(20)}),
        accepted({"register-photos", "c:/DBRelateData/a b"}, "register-photos",
                 {str("c:/DBRelateData/a b")}),
        accepted({"make-plan-list", "1"}, "make-plan-list", {num(1)}),
        accepted({"plan-list", "2"}, "plan-list", {num(2)}),
        accepted({"coordinate-query", "1", "1", "36.085", "140.095", "36.045", "140.115", "90",
                  "110"},
                 "coordinate-query",
                 {num(1), num(1), dbl(36.085), dbl(140.095), dbl(36.045), dbl(140.115), dbl(90),
                  dbl(110)}),
        accepted({"shot-query", "2024", "1", "2024", "12"}, "shot-query",
                 {num(2024), num(1), num(2024), num(12)}),
        accepted({"register-tiles", "c:/workspace/tmp/MapData.Json"}, "register-tiles",
                 {str("c:/workspace/tmp/MapData.Json")}),
        accepted({"map-info", "1", "20"}, "map-info", {num(1), num(20)}),
        accepted({"map-tile", "1", "20", "5", "6"}, "map-tile", {num(1), num(20), num(5), num(6)}),
        accepted({"make-synthesis-list", "1"}, "make-synthesis-list", {num(1)}),
        accepted({"synthesis-list"}, "synthesis-list", {}),
        accepted({"delete-synthesis-plan", "3"}, "delete-synthesis-plan", {num(3)}),
        accepted({"take-notice", "add", "0", "1"}, "take-notice", {str("add"), num(0), num(1)}),
        accepted({"take-notice", "map", "4294967295"}, "take-notice",
                 {str("map"), num(4294967295u)})));

// Numbers at and past the edges of the IDL's types; texts are taken as they are.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ClientArguments,
    ::testing::Values(
        accepted({"map-info", "0", "4294967295"}, "map-info", {num(0), num(4294967295u)}),
        refused({"map-info", "4294967296", "1"},
                "map-info: argument 1 \"4294967296\" is not a whole number from 0 to 4294967295"),
        refused({"map-info", "1", "-1"},
                "map-info: argument 2 \"-1\" is not a whole number from 0 to 4294967295"),
        refused({"delete-synthesis-plan", "+3"},
                "delete-synthesis-plan: argument 1 \"+3\" is not a whole number from 0 to "
                "4294967295"),
        refused({"map-tile", "1", "20", "1.5", "2"},
                "map-tile: argument 3 \"1.5\" is not a whole number from 0 to 4294967295"),
        refused({"make-plan-list", "0x10"},
                "make-plan-list: argument 1 \"0x10\" is not a whole number from 0 to 4294967295"),
        refused({"make-plan-list", ""},
                "make-plan-list: argument 1 \"\" is not a whole number from 0 to 4294967295"),
        refused({"make-tiles", "1", "1", "1", "10.5", "20.5", "10.1", "20.9x", "20"},
                "make-tiles: argument 7 \"20.9x\" is not a number"),
        refused({"coordinate-query", "1", "1", "1e999", "1", "1", "1", "1", "1"},
                "coordinate-query: argument 3 \"1e999\" is not a number"),
        refused({"coordinate-query", "1", "1", "-36.5", "1", "1", "1", "1", "nan"},
                "coordinate-query: argument 8 \"nan\" is not a number"),
        accepted({"register-photos", "-1"}, "register-photos", {str("-1")}),
        refused({"take-notice", "add", "0", "-1"},
                "take-notice: argument 3 \"-1\" is not a whole number from 0 to 4294967295"),
        refused({"take-notice", "both", "0"},
                "take-notice: argument 1 \"both\" is neither add nor map")));

// Counts, names and the options.
INSTANTIATE_TEST_SUITE_P(
    Shape, ClientArguments,
    ::testing::Values(
        refused({}, "no command"), refused({"frobnicate"}, "unknown command \"frobnicate\""),
        refused({"--timeout", "5"}, "no command"),
        refused({"make-tiles", "1", "1", "1", "10.5", "20.5", "10.1", "20.9"},
                "make-tiles takes 8 arguments, got 7"),
        refused({"map-info", "1", "20", "3"}, "map-info takes 2 arguments, got 3"),
        refused({"register-tiles"}, "register-tiles takes 1 argument, got 0"),
        refused({"synthesis-list", "1"}, "synthesis-list takes 0 arguments, got 1"),
        refused({"take-notice", "add"}, "take-notice takes at least 2 arguments, got 1"),
        accepted({"map-info", "1", "-n", "127.0.0.1:2900", "20"}, "map-info", {num(1), num(20)}),
        refused({"map-info", "1", "20", "-n"}, "-n: 1 required TEXT missing"),
        refused({"--timeout", "abc", "map-info", "1", "20"},
                "--timeout: Value abc not in range 0.000000 to 86400.000000"),
        refused({"--timeout", "-1", "map-info", "1", "20"},
                "--timeout: Value -1 not in range 0.000000 to 86400.000000"),
        refused({"--timeout", "1e300", "map-info", "1", "20"},
                "--timeout: Value 1e300 not in range 0.000000 to 86400.000000"),
        refused({"map-info", "1", "20", "--timeout"},
                "--timeout: 1 required FLOAT:FLOAT in [0 - 86400] missing"),
        refused({"--poll-ms", "-5", "map-info", "1", "20"},
                "--poll-ms: Value -5 not in range 0 to 2147483647"),
        refused({"--poll-ms", "fast", "map-info", "1", "20"},
                "--poll-ms: Value fast not in range 0 to 2147483647"),
        refused({"--poll-ms", "2147483648", "map-info", "1", "20"},
                "--poll-ms: Value 2147483648 not in range 0 to 2147483647"),
        // A word that looks like an option is an argument where a text is wanted, and
        // refused as a command or a number elsewhere.
        accepted({"register-photos", "--not-an-option"}, "register-photos",
                 {str("--not-an-option")}),
        refused({"--bogus", "synthesis-list"}, "unknown command \"--bogus\""),
        refused({"map-info", "-x", "20"},
                "map-info: argument 1 \"-x\" is not a whole number from 0 to 4294967295")));

// The options stand before the command, among its arguments and after them; with each option and
// its value taken out, map-info 1 20 is left.
TEST(ClientOptionsTest, OptionsAnywhereOnTheLine) {
  const Invocation got = parseArguments(
      {"--poll-ms", "150", "map-info", "1", "-n", "10.0.0.2:2809", "20", "--timeout", "2.5"});
  ASSERT_FALSE(got.usage_error) << got.error;
  EXPECT_EQ(got.options.naming, "10.0.0.2:2809");
  EXPECT_EQ(got.options.timeout_s, 2.5);
  EXPECT_EQ(got.options.poll_ms, 150);
}

// A wrapper may put its defaults first and the caller's choice after them.
TEST(ClientOptionsTest, ALaterValueWins) {
  // Each option comes twice, before and after the command, the second --timeout in the joined form
  // with an equals sign.
  const Invocation got =
      parseArguments({"-n", "10.0.0.2:2809", "--timeout", "5", "--poll-ms", "50", "synthesis-list",
                      "-n", "10.0.0.3:2809", "--timeout=0", "--poll-ms", "70"});
  ASSERT_FALSE(got.usage_error) << got.error;
  EXPECT_EQ(got.options.naming, "10.0.0.3:2809");
  // Zero is the lower edge of the accepted range and differs from both the earlier 5 and the
  // default 60, so neither can pass for it.
  EXPECT_EQ(got.options.timeout_s, 0);
  EXPECT_EQ(got.options.poll_ms, 70);
}

// Each of these lines would be refused without the help option: the first has no command, the
// second lacks an argument of map-info, the third names an unknown command.
TEST(ClientOptionsTest, HelpWinsWhereverItStands) {
  // The first list names its type because the element type of the loop's range is deduced from it;
  // the bare braces after it could not supply one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"map-info", "1", "-h"}, {"frobnicate", "--help"}}) {
    const Invocation got = parseArguments(args);
    EXPECT_TRUE(got.help);
    EXPECT_FALSE(got.usage_error);
    // Looks for parts of the text only, so the wording around --timeout and the take-notice form
    // can change freely.
    EXPECT_NE(got.shown.find("--timeout"), std::string::npos) << got.shown;
    EXPECT_NE(got.shown.find("take-notice add|map STATUS..."), std::string::npos) << got.shown;
  }
  // Here map-info lacks both its arguments, which --version overrides as --help does.
  const Invocation version = parseArguments({"map-info", "--version"});
  EXPECT_TRUE(version.version);
  EXPECT_FALSE(version.usage_error);
  // The whole text with its newline is compared, so a new version number has to be changed here as
  // well.
  EXPECT_EQ(version.shown, "fvclient 1.0.0\n");
}

TEST(ClientOptionsTest, DefaultsAndAZeroPoll) {
  const Invocation defaults = parseArguments({"synthesis-list"});
  // The default socket lies in a directory per effective user: for user id 1000 it is
  // /tmp/rtm-1000/naming.sock.
  EXPECT_EQ(defaults.options.naming, "/tmp/rtm-" + std::to_string(::geteuid()) + "/naming.sock");
  EXPECT_EQ(defaults.options.timeout_s, 60);
  EXPECT_EQ(defaults.options.poll_ms, 20);
  // A poll of 0 ms is taken as the fastest poll there is rather than a spin.
  EXPECT_EQ(parseArguments({"--poll-ms", "0", "synthesis-list"}).options.poll_ms, 1);
}

}  // namespace
}  // namespace tools
}  // namespace fv
