// Catches the lines a shared reader writes while the store checks a record with it,
// so the store can quote the reader's reason in its own refusal line. When the tap
// closes, the caught lines are passed on to the log as they were: nothing written in
// the meantime, by this thread or another, is lost.
//
// Thread-safety: open a tap on one thread at a time (the store's execution thread);
// lines other threads write meanwhile are caught too and passed on with the rest.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "common/log.h"

namespace fv {
namespace stores {

class LogTap {
 public:
  LogTap() : previous_(&log()) { setLogStream(&buffer_); }
  ~LogTap() {
    setLogStream(previous_ == &std::cout ? nullptr : previous_);
    const std::string caught = buffer_.str();
    if (!caught.empty()) log() << caught << std::flush;
  }
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;

  std::string text() const { return buffer_.str(); }

 private:
  std::ostream* previous_;
  std::ostringstream buffer_;
};

}  // namespace stores
}  // namespace fv
