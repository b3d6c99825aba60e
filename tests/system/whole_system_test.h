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
    m_cRoot = makeWholeSystemCRoot(m_run.dir(), FV_SOURCE_DIR);
    ASSERT_FALSE(m_cRoot.empty());
    m_run.enter();
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  }

  void TearDown() override {
    stopConsole();
    m_run.end(HasFailure());
  }

  // The console's input closed, and the console gone once it ended or 5 s passed.
  void stopConsole() {
    closeConsole(m_console.get());
    m_console.reset();
  }

  SystemRun m_run;  // before the members that use it
  std::string m_cRoot;
  std::unique_ptr<ChildProcess> m_console;
};

}  // namespace fvtest
