// The operator's web page in Debian's Chromium against the whole system: the page is
// loaded before Regento runs (every request shown disabled), then every kind of control
// is pressed and answered by its completion code; the map image and the crawler view
// drawn on the page are compared with the images the console received, and a refusal
// is shown in the console's words. The steps and their checks are console_page.js;
// this test starts the system, answers its driver's pauses and reads its verdict.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/browser/console_system.h"

namespace {

using fvtest::ChildProcess;
using fvtest::ConsoleSystem;
using fvtest::Ms;

// The driver's lines up to `head` (or its failure); the last one read.
std::string until(ChildProcess& page, const std::string& head, Ms timeout,
                  std::vector<std::string>& said) {
  fvtest::Line line;
  const bool found = page.waitLine(
      [&](const std::string& s) {
        said.push_back(s);
        return s.compare(0, head.size(), head) == 0 || s.compare(0, 5, "fail:") == 0 ||
               s.compare(0, 4, "end:") == 0;
      },
      timeout, &line);
  return found ? line.text : "(nothing within " + std::to_string(timeout.count()) + " ms)";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(BrowserConsole, EveryControlOfThePageIsAnsweredAndTheViewsShowAsReceived) {
  const std::string missing = fvtest::browserMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  ConsoleSystem system;
  ASSERT_TRUE(system.namingReady());
  const std::string url = system.startAllButRegento();
  ASSERT_FALSE(url.empty()) << "the console did not serve its page; see " << system.run();
  ChildProcess& page = system.startPage(url, "test");
  std::vector<std::string> said;
  ASSERT_EQ(until(page, "page loaded", Ms(60000), said), "page loaded") << joined(said);
  ASSERT_TRUE(system.startRegento());
  ASSERT_TRUE(page.writeInput("continue\n"));
  ASSERT_EQ(until(page, "tiles made", Ms(300000), said), "tiles made") << joined(said);
  ASSERT_TRUE(system.importStandardTiles());
  ASSERT_TRUE(page.writeInput("continue\n"));
  EXPECT_EQ(until(page, "end:", Ms(300000), said), "end: passed") << joined(said);
  EXPECT_EQ(page.wait(Ms(20000)), 0) << joined(said);
  // What the page showed at each step, for the reader of a passing run too.
  std::cout << joined(said);
  if (HasFailure()) std::cerr << "run folder: " << system.run() << std::endl;
}

}  // namespace
