// scripts/run-system.sh on the programs of this build: the web console's command line it
// prints, run as printed in a shell, serves the page and the first tile set's tiles (the
// line names the run's "c:/" root, where the tiles lie), and Ctrl-C's SIGTERM stops what
// the script started.
//
// The test process is made a child subreaper, so the programs the script started stay
// the test's to see and to stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

// What curl prints for one address, the cookie jar kept between calls ("" when it fails).
std::string fetch(const std::string& url, const std::string& jar, const std::string& err,
                  const std::vector<std::string>& more = {}) {
  // The last line ends too, so the reader takes it.
  std::vector<std::string> args = {"-sf", "--max-time", "20", "-w", "\\n", "-c", jar, "-b", jar};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(url);
  ChildProcess curl("/usr/bin/curl", args, err);
  std::string text;
  curl.waitLine(
      [&](const std::string& line) {
        text += line + "\n";
        return false;
      },
      Ms(30000));
  return curl.wait(Ms(30000)) == 0 ? text : std::string();
}

class RunSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    m_dir = fvtest::makeTempDir();
    ::setenv("FV_SKIP_BUILD", "1", 1);
    ::setenv("FV_BIN", FV_BIN_DIR, 1);
    ::setenv("FV_RUN_DIR", (m_dir + "/run").c_str(), 1);
    ::setenv("FV_CONSOLE_PORT", "0", 1);  // a free port, printed by the console
    ::unsetenv("NAMING_PORT");
  }
  std::string m_dir;
};

TEST_F(RunSystem, ThePrintedWebConsoleLineServesThePageAndTheFirstTileSet) {
  ChildProcess system(std::string(FV_SOURCE_DIR) + "/scripts/run-system.sh", {},
                      m_dir + "/run-system.err");
  fvtest::Line printed;
  ASSERT_TRUE(system.waitLineStartingWith("web console:", Ms(240000), &printed))
      << fvtest::readFile(m_dir + "/run-system.err");
  const std::string command = printed.text.substr(printed.text.find("web console:") + 12);

  // As an operator pastes it.
  ChildProcess console("/bin/bash", {"-c", "exec" + command}, m_dir + "/console.err");
  fvtest::Line at;
  ASSERT_TRUE(console.waitLine(
      [](const std::string& s) { return s.find("web console at http://") != std::string::npos; },
      Ms(30000), &at))
      << command << "\n"
      << fvtest::readFile(m_dir + "/console.err");
  std::smatch url;
  ASSERT_TRUE(std::regex_search(at.text, url, std::regex("(http://[^/ ]+)(/[^ ]*)")));
  const std::string base = url[1], jar = m_dir + "/cookies";

  EXPECT_NE(fetch(base + url[2].str(), jar, m_dir + "/curl.err").find("<html"), std::string::npos);
  // The first tile set: map 1 at zoom level 20, placed by the script.
  const std::string tiles = fetch(base + "/tileset/1/20", jar, m_dir + "/curl.err");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(tiles, first, std::regex("\"x\":([0-9]+),\"y\":([0-9]+)")))
      << tiles;
  const std::string png = m_dir + "/tile.png";
  fetch(base + "/tiles/1/aerial/20/" + first[1].str() + "/" + first[2].str() + ".png", jar,
        m_dir + "/curl.err", {"-o", png});
  EXPECT_EQ(fvtest::readFile(png).substr(0, 4), "\x89PNG") << fvtest::readFile(m_dir + "/curl.err");

  console.signal(SIGTERM);
  EXPECT_EQ(console.wait(Ms(30000)), 0);
  system.signal(SIGTERM);
  EXPECT_EQ(system.wait(Ms(60000)), 0) << fvtest::readFile(m_dir + "/run-system.err");
}

}  // namespace
