// The main job (scripts/main-job.sh) on the programs of this build, in a run folder of its
// own: the operator's day on the sample survey, whose plan, folders and robots have
// Japanese names (the drone's folder "圃場調査" imported from EXIF, the crawler's folders
// "地表撮影1" and "地表撮影2"), ends every step with its completion code; the tile sets
// are made under the plan's name, the map image and the crawler view it saves are whole
// PNG pictures, and nothing it started is left running when it ends, whether it runs to
// its end or is interrupted with SIGINT midway.
//
// The test process is made a child subreaper, so every program the job started that
// outlives it is handed to the test process instead of to init, where the test sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

// The children of the test process that are still alive (zombies are reaped and left out),
// each as "pid command".
std::vector<std::string> aliveChildren() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<std::string> alive;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && state != "Z") alive.push_back(pid + " " + text.substr(0, close + 1));
  }
  return alive;
}

// Every line a tool prints on its standard output.
std::vector<std::string> toolLines(const std::string& exe, const std::vector<std::string>& args,
                                   const std::string& err) {
  ChildProcess tool(exe, args, err);
  std::vector<std::string> lines;
  tool.waitLine(
      [&](const std::string& line) {
        lines.push_back(line);
        return false;
      },
      Ms(30000));
  tool.wait(Ms(30000));
  return lines;
}

// The names of the folders in `dir`, sorted.
std::vector<std::string> folders(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class MainJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // A test started with SIGINT ignored would hand that on to the job, which could then
    // not trap it.
    ::signal(SIGINT, SIG_DFL);
    m_dir = fvtest::makeTempDir();
    ::setenv("FV_SKIP_BUILD", "1", 1);
    ::setenv("FV_BIN", FV_BIN_DIR, 1);
    ::unsetenv("NAMING_PORT");
  }

  // Starts the job with its run folder in the test's folder.
  std::unique_ptr<ChildProcess> start(const std::string& name) {
    const std::string run = m_dir + "/" + name;
    ::setenv("FV_RUN_DIR", run.c_str(), 1);
    return std::make_unique<ChildProcess>(std::string(FV_SOURCE_DIR) + "/scripts/main-job.sh",
                                          std::vector<std::string>{}, m_dir + "/" + name + ".err");
  }

  std::string stderrOf(const std::string& name) const {
    return fvtest::readFile(m_dir + "/" + name + ".err");
  }

  std::string m_dir;
};

TEST_F(MainJob, TheOperatorsDayOnTheJapaneseSurveyEndsWithEveryStepsCodeAndLeavesNothingRunning) {
  auto job = start("day");
  // Each step's console line, in the order of the day.
  const std::vector<std::string> expected = {
      "completion = 0 (done): the start-up is complete",
      "completion = 2 (done): the additional data were registered",
      "completion = 8 (done): the tile set was made",
      "completion = 12 (done): the display was updated",
      "completion = 14 (done): the map was scrolled",
      "completion = 14 (done): the map was scrolled",
      "completion = 16 (done): the map was zoomed",
      "completion = 16 (done): the map was zoomed",
      "completion = 18 (done): the map kind was changed",
      "completion = 18 (done): the map kind was changed",
      "completion = 12 (done): the display was updated",
      "completion = 12 (done): the display was updated",
      "completion = 21 (done): the crawler view moved to the next stored shot",
      "completion = 10, 0 (done): the synthesis plan list was deleted",
  };
  for (const std::string& want : expected) {
    fvtest::Line line;
    ASSERT_TRUE(job->waitLine(
        [](const std::string& s) { return s.compare(0, 17, "    completion = ") == 0; }, Ms(120000),
        &line))
        << "no step line for \"" << want << "\"\n"
        << stderrOf("day");
    EXPECT_EQ(line.text.substr(4, want.size()), want);
  }
  EXPECT_TRUE(job->waitLineStartingWith("all 14 steps done", Ms(30000))) << stderrOf("day");
  EXPECT_EQ(job->wait(Ms(60000)), 0) << stderrOf("day");
  EXPECT_EQ(joined(aliveChildren()), "");

  // The two tile sets of the day (zoom levels 20 and 21) under the plan's own name, each of
  // 9 x 9 tiles.
  const std::string tiles = m_dir + "/day/c/DBRelateData/MapData/Tile";
  const std::vector<std::string> sets = folders(tiles);
  ASSERT_EQ(sets.size(), 2u) << joined(sets);
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string suffix = "_圃場調査_" + std::to_string(i + 1);
    ASSERT_GT(sets[i].size(), suffix.size());
    EXPECT_EQ(sets[i].substr(8), suffix) << sets[i];
    const std::string zoom = i == 0 ? "20" : "21";
    EXPECT_EQ(folders(tiles + "/" + sets[i] + "/AerialPhotograph/" + zoom).size(), 9u) << sets[i];
  }
  // The image store holds the drone's eight photographs, the crawler's first shot and the
  // operator's batch, under the plans they came with.
  const std::vector<std::string> store =
      toolLines(std::string(FV_BIN_DIR) + "/fvstore",
                {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf", "-o",
                 "system.c_root: " + m_dir + "/day/c", "photos"},
                m_dir + "/fvstore.err");
  const std::vector<std::string> want_store = {
      "photographs = 16",
      "plan list 1 = [{\"no\":1,\"robot_kind\":1,\"shooting_plan_name\":\"圃場調査\"}]",
      "plan list 2 = [{\"no\":2,\"robot_kind\":2,\"shooting_plan_name\":\"地表調査\"}]"};
  ASSERT_GE(store.size(), want_store.size()) << joined(store);
  EXPECT_EQ(std::vector<std::string>(store.begin(), store.begin() + 3), want_store);

  const cv::Mat map = cv::imread(m_dir + "/day/map.png", cv::IMREAD_COLOR);
  EXPECT_EQ(map.cols, 2048);  // the 8 x 8 view of the map's 9 x 9 tiles of 256 pixels
  EXPECT_EQ(map.rows, 2048);
  const cv::Mat view = cv::imread(m_dir + "/day/crawler-view.png", cv::IMREAD_COLOR);
  EXPECT_EQ(view.cols, 1920);
  EXPECT_EQ(view.rows, 1000);
}

// Interruptions midway: SIGINT, which the job's trap answers by stopping what it started,
// while the programs start and while the day runs; and SIGKILL, which leaves it no time,
// so the death signal each program was started with has to stop them.
struct Interruption {
  const char* after_line;  // the signal follows the job's line that starts with this
  int signal;
  int status;
};

class MainJobInterrupted : public MainJob, public ::testing::WithParamInterface<Interruption> {};

TEST_P(MainJobInterrupted, LeavesNothingRunning) {
  auto job = start("interrupted");
  ASSERT_TRUE(job->waitLineStartingWith(GetParam().after_line, Ms(120000)))
      << stderrOf("interrupted");
  job->signal(GetParam().signal);
  EXPECT_EQ(job->wait(Ms(60000)), GetParam().status) << stderrOf("interrupted");
  // After SIGINT the job has stopped everything before it ends; after SIGKILL the death
  // signals go out as it ends, and the programs take a moment to stop.
  const int tries = GetParam().signal == SIGKILL ? 100 : 0;
  std::vector<std::string> alive = aliveChildren();
  for (int i = 0; i < tries && !alive.empty(); ++i) {
    std::this_thread::sleep_for(Ms(100));
    alive = aliveChildren();
  }
  EXPECT_EQ(joined(alive), "");
}

// "After_tile_set_Sigint": the line's words, then the signal.
std::string interruptionName(const Interruption& c) {
  std::string name = "After";
  bool gap = true;
  for (const char* p = c.after_line; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      if (gap) name += '_';
      name += *p;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name + (c.signal == SIGKILL ? "_Sigkill" : "_Sigint");
}

void PrintTo(const Interruption& c, std::ostream* os) {
  *os << '"' << c.after_line << "\" then " << (c.signal == SIGKILL ? "SIGKILL" : "SIGINT");
}

INSTANTIATE_TEST_SUITE_P(Midway, MainJobInterrupted,
                         ::testing::Values(Interruption{"naming service on ", SIGINT, 130},
                                           Interruption{"tile set: ", SIGINT, 130},
                                           Interruption{" 3. ", SIGINT, 130},
                                           Interruption{" 3. ", SIGKILL, 128 + SIGKILL}),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                           return interruptionName(info.param);
                         });

}  // namespace
