// A key press on the operator's page to the new map image drawn, for a scroll of a full
// 8 x 8 view (2048 x 2048 pixels), through the real programs on the shipped
// configuration and Debian's Chromium, headless.
//
//   bench_console_scroll [--rate HZ]     (HZ: every program's execution rate; the shipped
//                                         one when not given)
//
// The page's driver (tests/browser/console_page.js, "bench") makes the tiles, shows map 1
// and presses the arrow keys right and left in turn, timing each from the key press to
// the image's load on the slippy map. Beside it, in the same run, the system's own part
// of the same scroll: the console's set of the arrow key to the map image on its in-port
// (the times its output lines were read). The page's share is the difference: the
// request from the page, the PNG encoding, the transfer and the drawing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tests/browser/console_system.h"

using fvtest::ChildProcess;
using fvtest::Line;
using fvtest::Ms;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rate = 0;
  if (argc == 3 && std::strcmp(argv[1], "--rate") == 0) rate = std::atoi(argv[2]);
  const std::string missing = fvtest::browserMissing();
  if (!missing.empty()) {
    std::cout << "bench_console_scroll: skipped: " << missing << std::endl;
    return 0;
  }
  fvtest::ConsoleSystem system(rate);
  if (!system.namingReady()) return 1;
  const std::string url = system.startAllButRegento();
  if (url.empty()) return 1;
  ChildProcess& page = system.startPage(url, "bench");
  if (!page.waitLineStartingWith("page loaded", Ms(60000)) || !system.startRegento() ||
      !page.writeInput("continue\n")) {
    std::cerr << "the page or Regento did not start" << std::endl;
    return 1;
  }
  std::vector<double> page_ms;
  for (;;) {
    Line line;
    if (!page.waitLine(
            [](const std::string& s) {
              return s.compare(0, 7, "scroll ") == 0 || s.compare(0, 6, "step: ") == 0 ||
                     s.compare(0, 4, "end:") == 0 || s.compare(0, 5, "fail:") == 0;
            },
            Ms(300000), &line)) {
      std::cerr << "the page's driver said nothing in time" << std::endl;
      return 1;
    }
    if (line.text.compare(0, 4, "end:") == 0) break;
    if (line.text.compare(0, 6, "step: ") == 0) {
      std::cout << "  " << line.text.substr(6) << std::endl;
      continue;
    }
    if (line.text.compare(0, 5, "fail:") == 0) {
      std::cerr << line.text << std::endl;
      return 1;
    }
    page_ms.push_back(std::stod(line.text.substr(line.text.rfind(' ', line.text.size() - 4) + 1)));
  }
  // The console's lines of the same scrolls: each arrow set, then the map image it brought.
  std::vector<double> system_ms;
  ChildProcess& console = system.console();
  for (size_t i = 0; i < page_ms.size(); ++i) {
    Line set, image;
    if (!console.waitLineStartingWith("set arrow = 0, ", Ms(1000), &set) ||
        !console.waitLineStartingWith("map image = 2048 x 2048", Ms(1000), &image)) {
      break;
    }
    system_ms.push_back(std::chrono::duration<double, std::milli>(image.at - set.at).count());
  }
  std::printf("scroll of an 8 x 8 view, %zu scrolls, execution rate %s\n", page_ms.size(),
              rate > 0 ? (std::to_string(rate) + " Hz").c_str() : "shipped");
  std::printf("%-44s %8s %8s %8s\n", "", "min ms", "median", "max ms");
  const auto row = [](const char* name, const std::vector<double>& v) {
    if (v.empty()) return;
    std::printf("%-44s %8.1f %8.1f %8.1f\n", name, *std::min_element(v.begin(), v.end()), median(v),
                *std::max_element(v.begin(), v.end()));
  };
  row("key press -> map image drawn (page)", page_ms);
  row("arrow set -> map image in the console", system_ms);
  if (!system_ms.empty()) {
    std::printf("page / console (medians): %.2f; goal for the page: under 500 ms: %s\n",
                median(page_ms) / median(system_ms), median(page_ms) < 500.0 ? "met" : "not met");
  }
  return 0;
}
