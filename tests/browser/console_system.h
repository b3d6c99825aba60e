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
    writeSecondCrawlerShot(picture);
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

  bool namingReady() { return m_naming->waitReady(Ms(10000)); }
  const std::string& run() const { return m_run; }
  int namingPort() const { return m_port; }

  std::vector<std::string> options() const {
    return {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
            "-o", "corba.nameservers: 127.0.0.1:" + std::to_string(m_port),
            "-o", "system.c_root: " + m_c};
  }

  // A program of the system, bound in the naming service before this returns true.
  bool start(const std::string& exe, const std::string& instance) {
    std::vector<std::string> args = options();
    std::vector<std::string> extra = {
        "-o", "AdditionalDataStore0.conf.default.import_on_first_start: aerial, crawler",
        // 2048-pixel photographs scaled by 1.25: grids of 9 x 9 whole tiles, which scroll
        // under the view of 8 x 8.
        "-o", "Parqueta0.conf.default.01_Image_Resize: 1.25", "-o",
        "CrawlerCam0.conf.default.image_folder: " + std::string(FV_SOURCE_DIR) +
            "/data/samples/crawler"};
    if (m_rate > 0)
      extra.insert(extra.end(), {"-o", "exec_cxt.periodic.rate: " + std::to_string(m_rate)});
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string name = std::filesystem::path(exe).filename().string();
    m_programs.push_back(std::make_unique<ChildProcess>(exe, args, m_run + "/" + name + ".err"));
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
    if (m_rate > 0)
      args.insert(args.end(), {"-o", "exec_cxt.periodic.rate: " + std::to_string(m_rate)});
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
    namespace fs = std::filesystem;
    const fs::path source = m_run + "/std-source";
    for (const auto& e : fs::recursive_directory_iterator(m_c + "/DBRelateData/MapData/Tile")) {
      const fs::path p = e.path();
      if (!e.is_regular_file() || p.extension() != ".png") continue;
      const fs::path column = p.parent_path(), zoom = column.parent_path();
      if (zoom.filename() != "20" || zoom.parent_path().filename() != "AerialPhotograph") continue;
      const fs::path out = source / "20" / column.filename() / p.filename();
      fs::create_directories(out.parent_path());
      if (!cv::imwrite(out.string(), cv::Scalar::all(255) - cv::imread(p.string()))) return false;
    }
    std::vector<std::string> args = options();
    args.insert(args.end(), {"import", "1", source.string(), "--zoom", "20"});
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
  // The sample crawler shot again, five minutes later a little to the north: a second
  // shot of the same plan, registered from the page, for the view to slide to.
  static void writeSecondCrawlerShot(const std::filesystem::path& picture_root) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(FV_SOURCE_DIR) / "data/samples/crawler";
    const fs::path to = picture_root / "crawler2";
    fs::create_directories(to);
    for (const char* name :
         {"garching_front.jpg", "garching_right.jpg", "garching_back.jpg", "garching_left.jpg"}) {
      fs::copy_file(from / name, to / name);
    }
    std::string manifest = readFile((from / "manifest.json").string());
    for (const auto& r : std::vector<std::pair<std::string, std::string>>{
             {"\"2024-05-01 11:00:00\"", "\"2024-05-01 11:05:00\""},
             {"\"latitude\": 36.075", "\"latitude\": 36.076"}}) {
      const size_t at = manifest.find(r.first);
      if (at != std::string::npos) manifest.replace(at, r.first.size(), r.second);
    }
    writeFile((to / "manifest.json").string(), manifest);
  }

  int m_rate;
  std::string m_run, m_c;
  int m_port = 0;
  std::filesystem::path m_oldCwd;
  std::unique_ptr<NameServer> m_naming;
  std::vector<std::unique_ptr<ChildProcess>> m_programs;
  ChildProcess* m_console = nullptr;
  std::unique_ptr<ChildProcess> m_page;
};

}  // namespace fvtest
