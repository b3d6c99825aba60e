// What the system tests that drive the whole system share: their command line, the second
// crawler shot of the sample data, and what they read from fvconsole fed on its standard input (the
// line that answers a request or a "wait", a saved view, whether a picture is more than a blank).
//
// Thread-safety: on the test's thread, like the ChildProcess it reads.
#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/system_run.h"

namespace fvtest {

// The command line of a program of the whole system under test: the shipped
// configuration, the naming service, the "c:/" root, the settings of these tests (cycles
// at `rate` Hz, 0 for the shipped rates; the sample photographs imported, tile grids that
// scroll under the view, the sample crawler shot as the live cameras, a bounded console
// wait) and `more`.
inline std::vector<std::string> wholeSystemOptions(const std::string& source,
                                                   const std::string& nameservers,
                                                   const std::string& c_root,
                                                   const std::vector<std::string>& more = {},
                                                   int rate = 50) {
  std::vector<std::string> settings = {
      "corba.nameservers: " + nameservers, "system.c_root: " + c_root,
      "AdditionalDataStore0.conf.default.import_on_first_start: aerial, crawler",
      // 2048-pixel photographs scaled by 1.25: grids of 9 x 9 whole tiles.
      "Parqueta0.conf.default.01_Image_Resize: 1.25",
      "CrawlerCam0.conf.default.image_folder: " + source + "/data/samples/crawler",
      "fvconsole.completion_wait_s: 60"};
  if (rate > 0) settings.push_back("exec_cxt.periodic.rate: " + std::to_string(rate));
  settings.insert(settings.end(), more.begin(), more.end());
  std::vector<std::string> args = {"-f", source + "/etc/system.conf"};
  for (const std::string& setting : settings) args.insert(args.end(), {"-o", setting});
  return args;
}

// The sample crawler shot again, five minutes later a little to the north: a second shot
// of the same plan, so the crawler view has a shot to slide to. False when the sample's
// manifest is not as expected.
inline bool writeSecondCrawlerShot(const std::string& source, const std::string& picture_root) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(source) / "data/samples/crawler";
  const fs::path to = fs::path(picture_root) / "crawler2";
  fs::create_directories(to);
  for (const char* name :
       {"garching_front.jpg", "garching_right.jpg", "garching_back.jpg", "garching_left.jpg"}) {
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
  std::string manifest = readFile((from / "manifest.json").string());
  const std::pair<std::string, std::string> changes[] = {
      {"\"2024-05-01 11:00:00\"", "\"2024-05-01 11:05:00\""},
      {"\"latitude\": 36.075", "\"latitude\": 36.076"}};
  for (const auto& [a, b] : changes) {
    const size_t at = manifest.find(a);
    if (at == std::string::npos) return false;
    manifest.replace(at, a.size(), b);
  }
  writeFile((to / "manifest.json").string(), manifest);
  return true;
}

// The whole system's "c:/" root, <dir>/c: both samples and the second crawler shot;
// empty when the shot could not be written.
inline std::string makeWholeSystemCRoot(const std::string& dir, const std::string& source) {
  const std::string c = makeSampleCRoot(dir, source, {"aerial", "crawler"});
  return writeSecondCrawlerShot(source, c + "/DBRelateData/RobotData/Picture") ? c : "";
}

// Standard-map tiles for every aerial tile of level 20 under tile_root, as a z/x/y.png
// folder for fvtiles at `source`: each aerial tile inverted, so the standard map differs
// from the aerial one everywhere. False when a tile cannot be written.
inline bool writeInvertedStandardSource(const std::string& tile_root, const std::string& source) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(tile_root)) {
    const fs::path p = e.path();
    if (!e.is_regular_file() || p.extension() != ".png") continue;
    const fs::path column = p.parent_path(), zoom = column.parent_path();
    if (zoom.filename() != "20" || zoom.parent_path().filename() != "AerialPhotograph") continue;
    const fs::path out = fs::path(source) / "20" / column.filename() / p.filename();
    fs::create_directories(out.parent_path());
    if (!cv::imwrite(out.string(), cv::Scalar::all(255) - cv::imread(p.string()))) return false;
  }
  return true;
}

// The console's standard input closed, and up to 5 s for it to end; nothing when
// none was started.
inline void closeConsole(ChildProcess* console) {
  if (console == nullptr) return;
  console->closeInput();
  console->wait(Ms(5000));
}

// The next line that answers a request or a "wait": a completion, a refusal, or the
// console's word that none came.
inline std::string consoleAnswer(ChildProcess& console, Ms timeout) {
  Line line;
  const bool found = console.waitLine(
      [](const std::string& s) {
        for (const char* head : {"completion = ", "refused", "no completion", "nothing to wait"}) {
          if (s.compare(0, std::string(head).size(), head) == 0) return true;
        }
        return false;
      },
      timeout, &line);
  return found ? line.text : std::string("(no answer within the time)");
}

// The request and a "wait" for its completion; the answer's line.
inline std::string consoleRequest(ChildProcess& console, const std::string& command, Ms timeout) {
  if (!console.writeInput(command + " wait\n")) return "(the console does not read)";
  return consoleAnswer(console, timeout);
}

// Has the console save the last map image or crawler view to path; the picture read back
// (empty when none was saved).
inline cv::Mat consoleSaved(ChildProcess& console, const std::string& what,
                            const std::string& path) {
  if (!console.writeInput("save " + what + " " + path + "\n")) return cv::Mat();
  Line line;
  const bool found = console.waitLine(
      [](const std::string& s) {
        return s.compare(0, 6, "saved ") == 0 || s.compare(0, 9, "not saved") == 0;
      },
      Ms(10000), &line);
  if (!found || line.text.compare(0, 6, "saved ") != 0) return cv::Mat();
  return cv::imread(path, cv::IMREAD_COLOR);
}

// A picture and not a blank: its pixels vary.
inline bool pictured(const cv::Mat& image) {
  if (image.empty()) return false;
  cv::Scalar mean, deviation;
  cv::meanStdDev(image, mean, deviation);
  return deviation[0] + deviation[1] + deviation[2] > 10.0;
}

}  // namespace fvtest
