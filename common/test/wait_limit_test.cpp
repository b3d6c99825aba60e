// Wait limits from the configuration: the key's one form, the old key still read.
#include "common/wait_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/log.h"

namespace {

using std::chrono::milliseconds;

TEST(WaitLimit, TheNewKeyWinsTheOldKeyIsReadWithItsLineNeitherKeepsTheValue) {
  struct Case {
    const char* what;
    const char* new_value;  // nullptr: the key is absent
    const char* old_value;
    milliseconds limit;
    std::string line;
  };
  const Case cases[] = {
      {"new key only", "250", nullptr, milliseconds(250), ""},
      {"both keys", "250", "900", milliseconds(250), ""},
      {"old key only", nullptr, "900", milliseconds(900),
       "[warning]Rovanta0.conf.default.answer_wait_ms is an old key; use "
       "rovanta.answer_wait_ms\n"},
      {"neither", nullptr, nullptr, milliseconds(900), ""},
      {"new key no limit", "0", nullptr, milliseconds(900),
       "[error]rovanta.answer_wait_ms is not a whole number of milliseconds from 1 = 0, 900 "
       "is used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coil::Properties config;
    if (c.new_value) config.setProperty("rovanta.answer_wait_ms", c.new_value);
    if (c.old_value) config.setProperty("Rovanta0.conf.default.answer_wait_ms", c.old_value);
    // The component bound the old parameter before: its value is the starting limit.
    milliseconds limit(900);
    fv::ScopedLogCapture capture;
    fv::readWaitLimit(config, "rovanta.answer_wait_ms", "Rovanta0.conf.default.answer_wait_ms",
                      limit);
    EXPECT_EQ(limit, c.limit);
    EXPECT_EQ(capture.text(), c.line);
  }
}

}  // namespace
