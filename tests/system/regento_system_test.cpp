// The whole system through real processes on the shipped configuration: a private naming
// service, the two stores, the three workers Regento drives, the crawler-select component,
// crawlercam as the robot side, RegentoComp, and fvconsole as the operator, fed one line of
// commands at a time on its standard input. Every kind of console request goes through
// Regento to its worker or store; the test checks the completion code the console prints
// for each, and that the map image and the crawler view the console saves are whole
// pictures of the expected size.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/system/console_lines.h"
#include "tests/system/whole_system_test.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;
using fvtest::pictured;

namespace {

class RegentoSystem : public fvtest::WholeSystemTest {
 protected:
  // The whole system's command line, with this test's settings (tests/system/console_lines.h).
  // Regento's error mode lasts until the test deactivates it: the test checks that every
  // request is refused in it, and a start-up of its own after regento.error_recovery_ms
  // would end it whenever the machine is slow enough (the faults test covers that
  // recovery).
  std::vector<std::string> options() const {
    return fvtest::wholeSystemOptions(FV_SOURCE_DIR, "127.0.0.1:" + std::to_string(m_run.port()),
                                      m_cRoot, {"regento.error_recovery_ms: 0"});
  }

  // Starts a program of the system and waits until its component is bound in the naming
  // service.
  void start(const std::string& exe, const std::string& instance) {
    m_newest = m_run.start(exe, options());
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), instance + ".rtc/control", Ms(15000))) << instance;
  }

  void startConsole() {
    std::vector<std::string> args = options();
    m_console = std::make_unique<ChildProcess>(FV_CONSOLE, args, m_run.dir() + "/fvconsole.err",
                                               ChildProcess::Input::kPipe);
  }

  std::string answer(Ms timeout = Ms(30000)) { return fvtest::consoleAnswer(*m_console, timeout); }

  std::string request(const std::string& command) {
    return fvtest::consoleRequest(*m_console, command, Ms(30000));
  }

  // Has the console save the last map image or crawler view and reads the file back.
  cv::Mat saved(const std::string& what, const std::string& file) {
    const cv::Mat image = fvtest::consoleSaved(*m_console, what, m_run.dir() + "/" + file);
    EXPECT_FALSE(image.empty()) << what << " not saved";
    return image;
  }

  int tool(const std::string& exe, const std::vector<std::string>& args) {
    ChildProcess p(exe, args, m_run.dir() + "/" + fs::path(exe).filename().string() + ".err");
    return p.wait(Ms(30000));
  }

  ChildProcess* m_newest = nullptr;  // the program start() started last
};

bool differs(const cv::Mat& a, const cv::Mat& b) {
  return a.size() != b.size() || cv::norm(a, b, cv::NORM_L1) > 0.0;
}

TEST_F(RegentoSystem, EveryKindOfConsoleRequestEndsWithItsCompletionCode) {
  start(FV_ADDITIONAL_DATA_STORE, "AdditionalDataStore0");
  start(FV_MAP_DATA_STORE, "MapDataStore0");
  start(FV_PARQUETA, "Parqueta0");
  start(FV_VISTREL, "Vistrel0");
  start(FV_ROVANTA, "Rovanta0");
  start(FV_BLENDORA, "Blendora0");
  start(FV_CRAWLERCAM, "CrawlerCam0");
  startConsole();
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), "Orchenza0.rtc/control", Ms(15000)));
  // Regento's start-up asks the image store at activation: started with every peer
  // running, it reaches the ready mode.
  start(FV_REGENTO, "Regento0");
  ASSERT_TRUE(m_console->waitLineStartingWith("mode = 2 (ready)", Ms(20000)));
  EXPECT_EQ(answer().substr(0, 17), "completion = 0 (d");

  // Registration of a folder in the image store: the second crawler shot.
  EXPECT_EQ(request("register crawler2").substr(0, 17), "completion = 2 (d");

  // Two tile sets of the sample area for the aerial plan: levels 20 and 19 of map 1.
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 20").substr(0, 17),
            "completion = 8 (d");
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 19").substr(0, 17),
            "completion = 8 (d");
  // The same values again are answered from the last result, without a new tile job.
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 19").substr(0, 17),
            "completion = 8 (d");
  // Standard-map tiles beside level 20, placed by fvtiles as in the main job.
  ASSERT_TRUE(fvtest::writeInvertedStandardSource(m_cRoot + "/DBRelateData/MapData/Tile",
                                                  m_run.dir() + "/std-source"));
  std::vector<std::string> import = options();
  import.insert(import.end(), {"import", "1", m_run.dir() + "/std-source", "--zoom", "20"});
  ASSERT_EQ(tool(FV_TILES, import), 0);

  // Display update of map 1: the map image and its corners reach the console.
  EXPECT_EQ(request("display 1 0 0").substr(0, 18), "completion = 12 (d");
  const cv::Mat shown = saved("map", "map-shown.png");
  EXPECT_EQ(shown.cols, 2048);
  EXPECT_EQ(shown.rows, 2048);
  EXPECT_TRUE(pictured(shown));

  EXPECT_EQ(request("arrow map right").substr(0, 18), "completion = 14 (d");
  const cv::Mat scrolled = saved("map", "map-scrolled.png");
  EXPECT_EQ(scrolled.size(), shown.size());
  EXPECT_TRUE(differs(scrolled, shown));
  // The view already lies at the grid's top: the scroll fails and the mode is ready again.
  EXPECT_EQ(request("arrow map up").substr(0, 18), "completion = 15 (f");

  EXPECT_EQ(request("zoom out").substr(0, 18), "completion = 16 (d");
  EXPECT_EQ(request("zoom in").substr(0, 18), "completion = 16 (d");
  // Level 21 was never made.
  EXPECT_EQ(request("zoom in").substr(0, 18), "completion = 17 (f");

  EXPECT_EQ(request("map-change standard").substr(0, 18), "completion = 18 (d");
  const cv::Mat standard = saved("map", "map-standard.png");
  EXPECT_TRUE(pictured(standard));
  EXPECT_TRUE(differs(standard, shown));
  EXPECT_EQ(request("map-change aerial").substr(0, 18), "completion = 18 (d");

  // The live crawler view from crawlercam, with the map once more: both parts answer.
  EXPECT_EQ(request("display 1 live 0").substr(0, 18), "completion = 12 (d");
  const cv::Mat live = saved("view", "view-live.png");
  EXPECT_EQ(live.cols, 1920);
  EXPECT_EQ(live.rows, 1000);
  EXPECT_TRUE(pictured(live));
  EXPECT_EQ(saved("map", "map-again.png").size(), shown.size());

  // The first stored shot, then a slide to the second and one past the last.
  EXPECT_EQ(request("display 0 stored 1").substr(0, 18), "completion = 12 (d");
  const cv::Mat stored = saved("view", "view-stored.png");
  EXPECT_EQ(stored.size(), live.size());
  EXPECT_TRUE(pictured(stored));
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 21 (d");
  EXPECT_TRUE(pictured(saved("view", "view-slid.png")));
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 22 (f");

  // The synthesis plan list was made at start-up, before map 1 existed: number 1 is not
  // in it (detail 1), which is the error mode; every request is then refused.
  EXPECT_EQ(request("delete-plan-list 1").substr(0, 21), "completion = 11, 1 (f");
  EXPECT_EQ(request("zoom out").substr(0, 18), "completion = 25 (r");

  // Deactivation leaves the error mode; the start-up then makes the list again with map 1.
  const std::vector<std::string> control = {"-n", "127.0.0.1:" + std::to_string(m_run.port())};
  std::vector<std::string> deactivate = control, activate = control;
  deactivate.insert(deactivate.end(), {"deactivate", "Regento0"});
  activate.insert(activate.end(), {"activate", "Regento0"});
  ChildProcess& regento = *m_newest;
  regento.skipPending();
  ASSERT_EQ(tool(FV_RTMCTL, deactivate), 0);
  ASSERT_EQ(tool(FV_RTMCTL, activate), 0);
  // The console's register mailbox still holds "crawler2", which Regento, reset, takes at
  // its first look as a new request. A look during the start-up refuses it (23); on a slow
  // machine the cycles run late and back to back, both store answers of the start-up can
  // come first, and the request is then carried out once ready (2). Regento's own line
  // says which happened; each way has its one sequence of answers.
  fvtest::Line taken;
  ASSERT_TRUE(regento.waitLine(
      [](const std::string& line) {
        return line.rfind(
                   "[ERROR MESSEGE]This request can not be accepted because it is in the "
                   "start process",
                   0) == 0 ||
               line.rfind("[debug]usSetAddDBReqRegistAddData = 0", 0) == 0;
      },
      Ms(30000), &taken));
  // The console shows the last answer surely, an earlier one only when it looked in time.
  const bool refused = taken.text.rfind("[ERROR MESSEGE]", 0) == 0;
  const std::string last = refused ? "completion = 0 (" : "completion = 2 (d";
  const std::string earlier = refused ? "completion = 23 (" : "completion = 0 (";
  for (std::string line = answer(); line.compare(0, last.size(), last) != 0; line = answer()) {
    ASSERT_EQ(line.substr(0, earlier.size()), earlier) << line;
  }
  EXPECT_EQ(request("delete-plan-list 1").substr(0, 21), "completion = 10, 0 (d");

  m_console->closeInput();
  // The first command that did not succeed gives the console's exit status: the failed
  // scroll (1).
  EXPECT_EQ(m_console->wait(Ms(10000)), 1);
}

// The image store's notice mailbox is shared with every other client, whose answers use
// Regento's statuses: a photo registration from fvclient is answered with 0, like
// Regento's own. With Regento ready and nothing of its own out, each of those answers
// reaches fvclient, and Regento stays ready and still gets the answer to its own request.
TEST_F(RegentoSystem, ARegistrationByAnotherClientKeepsItsAnswerWhileRegentoIsReady) {
  start(FV_ADDITIONAL_DATA_STORE, "AdditionalDataStore0");
  start(FV_MAP_DATA_STORE, "MapDataStore0");
  startConsole();
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), "Orchenza0.rtc/control", Ms(15000)));
  start(FV_REGENTO, "Regento0");
  ASSERT_TRUE(m_console->waitLineStartingWith("mode = 2 (ready)", Ms(20000)));
  ASSERT_EQ(answer().substr(0, 17), "completion = 0 (d");

  for (int attempt = 0; attempt < 7; ++attempt) {
    ChildProcess client(FV_CLIENT,
                        {"-n", "127.0.0.1:" + std::to_string(m_run.port()), "--timeout", "20",
                         "register-photos", "crawler2"},
                        m_run.dir() + "/fvclient.err");
    fvtest::Line notice;
    EXPECT_TRUE(client.waitLineStartingWith("notice = 0, ", Ms(25000), &notice))
        << "attempt " << attempt;
    EXPECT_EQ(client.wait(Ms(10000)), 0) << "attempt " << attempt;
  }

  // Regento's own registration: its answer is taken, and no mode but 2 was shown since
  // the start-up ended.
  ASSERT_TRUE(m_console->writeInput("register crawler2 wait\n"));
  std::vector<std::string> modes;
  fvtest::Line done;
  ASSERT_TRUE(m_console->waitLine(
      [&](const std::string& line) {
        if (line.compare(0, 7, "mode = ") == 0) modes.push_back(line);
        return line.compare(0, 13, "completion = ") == 0;
      },
      Ms(30000), &done));
  EXPECT_EQ(done.text.substr(0, 17), "completion = 2 (d");
  for (const std::string& mode : modes) {
    EXPECT_TRUE(mode == "mode = 2 (ready)" || mode.compare(0, 9, "mode = 3 ") == 0) << mode;
  }
}

}  // namespace
