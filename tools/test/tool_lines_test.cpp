// Every tool's command line from outside, as a script meets it: the one table of exit
// statuses (a refused line ends with 2 and says why in one line, --help and --version
// with 0, a naming service that does not answer with 3).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tool_contract.h"

namespace fv {
namespace tools {
namespace {

using fvtest::ChildProcess;
using fvtest::Ms;

struct ToolRun {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

ToolRun runTool(const std::string& exe, const std::vector<std::string>& args) {
  // ctest runs the cases side by side: each run has a file of its own.
  static int runs = 0;
  const std::string err_file = ::testing::TempDir() + "/tool_lines." + std::to_string(::getpid()) +
                               "." + std::to_string(++runs) + ".err";
  ToolRun run;
  {
    ChildProcess child(exe, args, err_file);
    fvtest::Line line;
    while (child.waitLine([](const std::string&) { return true; }, Ms(10000), &line)) {
      run.out.push_back(line.text);
    }
    run.code = child.wait(Ms(10000));
  }
  run.err = linesOf(fvtest::readFile(err_file));
  ::unlink(err_file.c_str());
  return run;
}

struct ToolLine {
  const char* exe;
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ToolLine& c, std::ostream* os) {
  *os << c.name;
  for (const auto& a : c.args) *os << " [" << a << ']';
}

class ToolBadUseTest : public ::testing::TestWithParam<ToolLine> {};

// Nothing is sent or changed, and a script's log shows the reason in one line.
TEST_P(ToolBadUseTest, EndsWithTwoAndOneLine) {
  const ToolRun run = runTool(GetParam().exe, GetParam().args);
  EXPECT_EQ(run.code, kExitBadUse);
  // The tools say it on standard error; crawlercam's frame on standard output, where its
  // other lines go.
  std::vector<std::string> said = run.err;
  said.insert(said.end(), run.out.begin(), run.out.end());
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind(std::string(GetParam().name) + ": ", 0), 0u) << said[0];
}

INSTANTIATE_TEST_SUITE_P(
    EveryTool, ToolBadUseTest,
    ::testing::Values(
        ToolLine{FV_RTMCTL, "rtmctl", {}}, ToolLine{FV_RTMCTL, "rtmctl", {"frobnicate"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"state"}}, ToolLine{FV_RTMCTL, "rtmctl", {"list", "P0"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"--bogus", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"--timeout", "0", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"--timeout", "abc", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"-t", "0", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"-t", "-1", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"-t", "500", "--timeout", "1", "list"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"-n"}},
        ToolLine{FV_RTMCTL, "rtmctl", {"-f", "/nonexistent/rtc.conf", "list"}},
        ToolLine{FV_CLIENT, "fvclient", {}}, ToolLine{FV_CLIENT, "fvclient", {"frobnicate"}},
        ToolLine{FV_CLIENT, "fvclient", {"map-info", "1"}},
        ToolLine{FV_CLIENT, "fvclient", {"--timeout", "-1", "synthesis-list"}},
        ToolLine{FV_CLIENT, "fvclient", {"synthesis-list", "-n"}},
        ToolLine{FV_CLIENT, "fvclient", {"synthesis-list", "--timeout"}},
        ToolLine{FV_CLIENT, "fvclient", {"--poll-ms", "fast", "synthesis-list"}},
        ToolLine{FV_CLIENT, "fvclient", {"--bogus", "synthesis-list"}},
        ToolLine{FV_CLIENT, "fvclient", {"map-info", "1", "-x"}}, ToolLine{FV_STORE, "fvstore", {}},
        ToolLine{FV_STORE, "fvstore", {"frobnicate"}},
        ToolLine{FV_STORE, "fvstore", {"photos", "extra"}},
        ToolLine{FV_STORE, "fvstore", {"import"}},
        ToolLine{FV_STORE, "fvstore", {"register-tiles", "a", "b"}},
        ToolLine{FV_STORE, "fvstore", {"--bogus", "maps"}},
        ToolLine{FV_STORE, "fvstore", {"maps", "-f"}},
        ToolLine{FV_STORE, "fvstore", {"-f", "/nonexistent/system.conf", "maps"}},
        ToolLine{FV_STORE, "fvstore", {"maps", "-o"}},
        ToolLine{FV_STORE, "fvstore", {"-o", "system.c_root: /tmp", "--bogus", "maps"}},
        ToolLine{FV_STORE, "fvstore", {"-f", "/nonexistent/system.conf", "photos", "extra"}},
        ToolLine{FV_TILES, "fvtiles", {}}, ToolLine{FV_TILES, "fvtiles", {"frobnicate"}},
        ToolLine{FV_TILES, "fvtiles", {"import", "1"}},
        ToolLine{FV_TILES, "fvtiles", {"import", "0", "src.mbtiles"}},
        ToolLine{FV_TILES, "fvtiles", {"import", "1", "src.mbtiles", "extra"}},
        ToolLine{FV_TILES, "fvtiles", {"import", "1", "src.mbtiles", "--zoom", "17"}},
        ToolLine{FV_TILES, "fvtiles", {"render", "photo.jpg", "20", "out.mbtiles", "--start", "1"}},
        ToolLine{
            FV_TILES, "fvtiles", {"render", "photo.jpg", "20", "out.mbtiles", "--resize", "0"}},
        ToolLine{FV_TILES, "fvtiles", {"-f", "/nonexistent/system.conf", "import", "1", "s"}},
        // crawlercam's line is the component frame's, which marks it as an error.
        ToolLine{FV_CAM, "[error]crawlercam", {"--bogus"}},
        ToolLine{FV_CAM, "[error]crawlercam", {"-f"}},
        ToolLine{FV_CONSOLE, "fvconsole", {"--bogus"}},
        ToolLine{FV_CONSOLE, "fvconsole", {"--http"}},
        ToolLine{FV_CONSOLE, "fvconsole", {"frobnicate"}},
        ToolLine{FV_CONSOLE, "fvconsole", {"wait", "-1"}},
        ToolLine{FV_CONSOLE, "fvconsole", {"-f", "/nonexistent/system.conf", "status"}}));

class ToolInfoTest : public ::testing::TestWithParam<ToolLine> {};

// --help and --version print to standard output and end with 0, wherever they stand.
TEST_P(ToolInfoTest, HelpAndVersionEndWithZero) {
  for (const char* word : {"--help", "--version"}) {
    std::vector<std::string> args = GetParam().args;
    args.push_back(word);
    const ToolRun run = runTool(GetParam().exe, args);
    EXPECT_EQ(run.code, kExitDone) << word;
    EXPECT_FALSE(run.out.empty()) << word;
    EXPECT_TRUE(run.err.empty()) << word << ": " << ::testing::PrintToString(run.err);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryTool, ToolInfoTest,
    ::testing::Values(ToolLine{FV_RTMCTL, "rtmctl", {}}, ToolLine{FV_RTMCTL, "rtmctl", {"list"}},
                      ToolLine{FV_CLIENT, "fvclient", {}},
                      ToolLine{FV_CLIENT, "fvclient", {"frobnicate"}},
                      ToolLine{FV_CLIENT, "fvclient", {"--timeout", "-1", "map-info"}},
                      ToolLine{FV_STORE, "fvstore", {}}, ToolLine{FV_STORE, "fvstore", {"maps"}},
                      ToolLine{FV_STORE, "fvstore", {"-f", "/nonexistent/system.conf", "--bogus"}},
                      ToolLine{FV_TILES, "fvtiles", {}},
                      ToolLine{FV_TILES, "fvtiles", {"import", "1"}},
                      ToolLine{FV_CAM, "crawlercam", {}}, ToolLine{FV_CONSOLE, "fvconsole", {}}));

TEST(ToolVersionTest, TheToolsSayTheirNameAndVersion) {
  for (const auto& [exe, name] :
       std::vector<std::pair<const char*, std::string>>{{FV_RTMCTL, "rtmctl"},
                                                        {FV_CLIENT, "fvclient"},
                                                        {FV_STORE, "fvstore"},
                                                        {FV_TILES, "fvtiles"}}) {
    const ToolRun run = runTool(exe, {"--version"});
    EXPECT_EQ(run.out, std::vector<std::string>{name + " " + kToolsVersion});
  }
}

// A naming service that is not there is 3 in both tools that ask one.
TEST(ToolNamingTest, UnreachableNamingServiceIsThree) {
  const std::string nowhere = ::testing::TempDir() + "/no-naming-here.sock";
  EXPECT_EQ(runTool(FV_RTMCTL, {"-n", nowhere, "--timeout", "1", "list"}).code, kExitUnreachable);
  EXPECT_EQ(runTool(FV_RTMCTL, {"-n", nowhere, "-t", "500", "state", "Parqueta0"}).code,
            kExitUnreachable);
  EXPECT_EQ(runTool(FV_CLIENT, {"-n", nowhere, "--timeout", "0.2", "synthesis-list"}).code,
            kExitUnreachable);
}

// fvstore takes -f and -o in the order given: the later of a file and a line wins.
TEST(FvstoreSettingsTest, FilesAndLinesTakeTheOrderGiven) {
  const std::string dir = fvtest::makeTempDir();
  const std::string from_file = dir + "/from-file";
  const std::string from_line = dir + "/from-line";
  const std::string conf = dir + "/system.conf";
  {
    std::ofstream out(conf);
    out << "system.c_root: " << from_file << "\n";
  }
  const std::string line = "system.c_root: " + from_line;
  const struct {
    std::vector<std::string> args;
    std::string root;
  } cases[] = {
      {{"-f", conf, "-o", line, "init"}, from_line},
      {{"-o", line, "-f", conf, "init"}, from_file},
      {{"init", "-o", line, "-f", conf, "-o", line}, from_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = runTool(FV_STORE, c.args);
    EXPECT_EQ(run.code, kExitDone) << ::testing::PrintToString(run.err);
    ASSERT_FALSE(run.out.empty());
    for (const std::string& folder : run.out) {
      EXPECT_NE(folder.find(" (" + c.root + "/"), std::string::npos) << folder;
    }
  }
  std::filesystem::remove_all(dir);
}

// The tools that open a store open it where the store's settings say, on its backend:
// one they were not built with is refused with its reason and nothing is made.
TEST(ToolStoresTest, ABackendTheToolCannotOpenIsAFailedStepWithItsReason) {
  const std::string dir = fvtest::makeTempDir();
  const std::string root = "system.c_root: " + dir;
  const struct {
    const char* exe;
    std::vector<std::string> args;
  } cases[] = {
      {FV_STORE, {"-o", root, "-o", "store.backend: nosuch", "maps"}},
      {FV_STORE, {"-o", root, "-o", "store.backend: nosuch", "photos"}},
      {FV_TILES, {"-o", root, "-o", "store.backend: nosuch", "import", "1", "src.mbtiles"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = runTool(c.exe, c.args);
    EXPECT_EQ(run.code, kExitFailed);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_NE(run.err[0].find("store.backend \"nosuch\""), std::string::npos) << run.err[0];
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// The console ends with the tools' row for a middleware that cannot start, as rtmctl does
// for an ORB that does not start: an endpoint no host has.
TEST(ToolNamingTest, AConsoleWhoseMiddlewareCannotStartIsThree) {
  const ToolRun run = runTool(FV_CONSOLE, {"-ORBendPoint", "giop:tcp:256.1.1.1:1", "-o",
                                           "fvconsole.answer_wait_ms: 100", "status"});
  EXPECT_EQ(run.code, kExitUnreachable);
  EXPECT_EQ(run.err, std::vector<std::string>{"fvconsole: the middleware cannot start"});
}

}  // namespace
}  // namespace tools
}  // namespace fv
