// The frame of a test of the whole system: a run on the shared frame (system_run.h) with
// the whole system's "c:/" root and the working folder in the run folder, where the tile
// component's "resize.jpg" and the map component's "MapImage.png" land; and the console
// a test may start, closed before the programs are stopped.
//
// Thread-safety: one per test, on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/system/console_lines.h"

namespace fvtest {

class WholeSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = makeWholeSystemCRoot(run_.dir(), FV_SOURCE_DIR);
    ASSERT_FALSE(c_.empty());
    run_.enter();
    ASSERT_TRUE(run_.waitReady(Ms(10000)));
  }

  void TearDown() override {
    stopConsole();
    run_.end(HasFailure());
  }

  // The console's input closed, and the console gone once it ended or 5 s passed.
  void stopConsole() {
    closeConsole(console_.get());
    console_.reset();
  }

  SystemRun run_;  // before the members that use it
  std::string c_;
  std::unique_ptr<ChildProcess> console_;
};

}  // namespace fvtest
