// The whole system for the browser test and the page benchmark: a private naming
// service, the two stores, the three workers, the crawler-select component, crawlercam,
// and fvconsole serving its page on a free loopback port; RegentoComp is started apart,
// so a page can be loaded before Regento answers. Then the page's driver (console_page.js)
// in Debian's Chromium, whose lines are read like any child's.
//
// Thread-safety: one test thread.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/system/console_lines.h"

namespace fvtest {

constexpr char kChromium[] = "/usr/bin/chromium";

// Why the page cannot be driven on this machine, or empty.
inline std::string browserMissing() {
  if (::access(kChromium, X_OK) != 0) return "no Chromium at /usr/bin/chromium";
  if (::access(FV_NODE, X_OK) != 0) return std::string("no Node.js at ") + FV_NODE;
  const std::string driver =
      std::string(FV_SOURCE_DIR) + "/tests/browser/node_modules/playwright-core";
  if (!std::filesystem::exists(driver))
    return "playwright-core is not installed (npm ci in tests/browser, scripts/install-deps.sh)";
  return std::string();
}

// The folder of a second flight, registered during the test ("aerial2"): two photographs
// of another plan, at level 20's and level 21's heights, whose tile sets the page makes as
// the survey lands.
inline constexpr char kSurveyBatchManifest[] = R"({
  "robot_kind": 1,
  "shooting_plan_name": "second-flight",
  "robot_identifier": "drone02",
  "camera_no": 1,
  "direction": 0.0,
  "pitch": -90.0,
  "roll": 0.0,
  "photos": [
    {"file_name": "fg_california-town.jpg", "latitude": 36.072, "longitude": 140.1,
     "altitude": 80.0, "shooting_time": "2024-05-01 12:00:00"},
    {"file_name": "fg_california-drycrop2.jpg", "latitude": 36.072, "longitude": 140.102,
     "altitude": 100.0, "shooting_time": "2024-05-01 12:00:10"}
  ]
}
)";

inline bool writeSurveyBatch(const std::string& picture_root) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(FV_SOURCE_DIR) / "data/samples/aerial";
  const fs::path to = fs::path(picture_root) / "aerial2";
  std::error_code error;
  fs::create_directories(to, error);
  for (const char* name : {"fg_california-town.jpg", "fg_california-drycrop2.jpg"}) {
    if (!fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, error)) {
      return false;
    }
  }
  writeFile((to / "manifest.json").string(), kSurveyBatchManifest);
  return true;
}

class ConsoleSystem {
 public:
  // `rate`: the execution rate of every program, in Hz; 0 keeps the shipped one.
  explicit ConsoleSystem(int rate = 50) : m_rate(rate) {
    namespace fs = std::filesystem;
    m_run = makeTempDir();
    m_c = m_run + "/c";
    const fs::path picture = m_c + "/DBRelateData/RobotData/Picture";
    fs::create_directories(picture);
    fs::create_directories(m_c + "/DBRelateData/MapData");
    fs::create_directories(m_c + "/workspace");
    for (const char* folder : {"aerial", "crawler"}) {
      fs::copy(fs::path(FV_SOURCE_DIR) / "data/samples" / folder, picture / folder,
               fs::copy_options::recursive);
    }
    m_sampleReady = writeSecondCrawlerShot(FV_SOURCE_DIR, picture.string()) &&
                    writeSurveyBatch(picture.string());
    m_oldCwd = fs::current_path();
    fs::current_path(m_run);
    m_port = freeLoopbackPort();
    m_naming.reset(new NameServer(m_run, m_port));
  }

  ~ConsoleSystem() {
    if (m_page) {
      m_page->signal(SIGTERM);
      m_page->wait(Ms(5000));
    }
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) {
      (*it)->signal(SIGTERM);
      if ((*it)->wait(Ms(5000)) < 0) (*it)->signal(SIGKILL);
    }
    m_programs.clear();
    m_naming.reset();
    std::filesystem::current_path(m_oldCwd);
  }

  bool namingReady() { return m_sampleReady && m_naming->waitReady(Ms(10000)); }
  const std::string& run() const { return m_run; }
  int namingPort() const { return m_port; }

  // The whole system's command line (tests/system/console_lines.h) at this system's rate.
  std::vector<std::string> options() const {
    return wholeSystemOptions(FV_SOURCE_DIR, "127.0.0.1:" + std::to_string(m_port), m_c, {},
                              m_rate);
  }

  // A program of the system, bound in the naming service before this returns true.
  bool start(const std::string& exe, const std::string& instance) {
    const std::string name = std::filesystem::path(exe).filename().string();
    m_programs.push_back(
        std::make_unique<ChildProcess>(exe, options(), m_run + "/" + name + ".err"));
    return waitBound(m_port, instance + ".rtc/control", Ms(15000));
  }

  // Every program but Regento, and the console with its page; the page's address.
  std::string startAllButRegento() {
    for (const auto& p : std::vector<std::pair<const char*, const char*>>{
             {FV_ADDITIONAL_DATA_STORE, "AdditionalDataStore0"},
             {FV_MAP_DATA_STORE, "MapDataStore0"},
             {FV_PARQUETA, "Parqueta0"},
             {FV_VISTREL, "Vistrel0"},
             {FV_ROVANTA, "Rovanta0"},
             {FV_BLENDORA, "Blendora0"},
             {FV_CRAWLERCAM, "CrawlerCam0"}}) {
      if (!start(p.first, p.second)) return std::string();
    }
    std::vector<std::string> args = options();
    args.insert(args.end(), {"-o", "fvconsole.answer_wait_ms: 200", "--http", "127.0.0.1:0"});
    m_programs.push_back(
        std::make_unique<ChildProcess>(FV_CONSOLE, args, m_run + "/fvconsole.err"));
    m_console = m_programs.back().get();
    Line line;
    if (!m_console->waitLineStartingWith("web console at ", Ms(20000), &line)) return std::string();
    return line.text.substr(std::string("web console at ").size());
  }

  ChildProcess& console() { return *m_console; }

  bool startRegento() { return start(FV_REGENTO, "Regento0"); }

  // Standard-map tiles for every aerial tile of level 20 (each inverted), placed by fvtiles.
  bool importStandardTiles() {
    const std::string source = m_run + "/std-source";
    if (!writeInvertedStandardSource(m_c + "/DBRelateData/MapData/Tile", source)) return false;
    std::vector<std::string> args = options();
    args.insert(args.end(), {"import", "1", source, "--zoom", "20"});
    ChildProcess tool(FV_TILES, args, m_run + "/fvtiles.err");
    return tool.wait(Ms(30000)) == 0;
  }

  // console_page.js in `mode` ("test" or "bench") against the page at `url`.
  ChildProcess& startPage(const std::string& url, const std::string& mode) {
    const std::string script = std::string(FV_SOURCE_DIR) + "/tests/browser/console_page.js";
    m_page =
        std::make_unique<ChildProcess>(FV_NODE, std::vector<std::string>{script, mode, url, m_run},
                                       m_run + "/console_page.err", ChildProcess::Input::kPipe);
    return *m_page;
  }

 private:
  int m_rate;
  bool m_sampleReady = false;
  std::string m_run, m_c;
  int m_port = 0;
  std::filesystem::path m_oldCwd;
  std::unique_ptr<NameServer> m_naming;
  std::vector<std::unique_ptr<ChildProcess>> m_programs;
  ChildProcess* m_console = nullptr;
  std::unique_ptr<ChildProcess> m_page;
};

}  // namespace fvtest
