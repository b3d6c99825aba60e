// The test folders go when the process that made them ends, unless asked to stay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/child_process.h"

namespace fvtest {
namespace {

// The folder the probe made, once it has ended with 0.
std::string probeFolder() {
  const std::string err = makeTempDir() + "/probe.err";
  ChildProcess probe(TEMP_DIR_PROBE, {}, err);
  Line line;
  EXPECT_TRUE(probe.waitLine([](const std::string&) { return true; }, Ms(10000), &line));
  EXPECT_EQ(probe.wait(Ms(10000)), 0);
  return line.text;
}

TEST(TempDirTest, GoesWithTheProcessUnlessKept) {
  const std::string gone = probeFolder();
  ASSERT_EQ(gone.rfind("/rtm_system_"), gone.find_last_of('/'));
  EXPECT_FALSE(std::filesystem::exists(gone)) << gone;

  ::setenv("FV_KEEP_TEST_DIRS", "1", 1);
  const std::string kept = probeFolder();
  ::unsetenv("FV_KEEP_TEST_DIRS");
  EXPECT_TRUE(std::filesystem::is_directory(kept)) << kept;
  std::filesystem::remove_all(kept);
}

TEST(TempDirTest, MadeUnderTmpdir) {
  const std::string root = makeTempDir();
  ::setenv("TMPDIR", root.c_str(), 1);
  const std::string inner = makeTempDir();
  ::unsetenv("TMPDIR");
  const std::string prefix = root + "/rtm_system_";
  EXPECT_EQ(inner.compare(0, prefix.size(), prefix), 0) << inner;
}

}  // namespace
}  // namespace fvtest
