// The console log of every program.
//
// Each diagnostic is one whole line on standard output, begun with its tag
// ("[debug]", "[warning]", "[error]", "[nil]", "[inactive]") and ended with std::endl,
// which flushes. Write a line as one stream expression:
//
//   fv::log() << "[debug]Matrix Mode = " << mode << std::endl;
//
// Tests point the log at a string stream with ScopedLogCapture.
//
// Thread-safety: log() may be used from any thread; each thread's line goes out whole
// at its std::endl, so lines of the execution thread and the ORB's dispatch threads
// may come in any order but never cut into each other. setLogStream() must not race
// with writers (tests call it while the component is idle).
#pragma once

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/status.h"

namespace fv {

std::ostream& log();
void setLogStream(std::ostream* stream);  // nullptr restores standard output

// A text a caller sent, as a log line shows it: whole when it fits the logged-text limit,
// else its first bytes (never half a UTF-8 character) and "...(<n> bytes)", so that a
// caller cannot make a program write a log as large as its texts:
//
//   fv::log() << "[error]Register refused = " << fv::callerText(text) << std::endl;
struct CallerText {
  std::string_view text;
};
inline CallerText callerText(std::string_view text) { return CallerText{text}; }
std::ostream& operator<<(std::ostream& out, CallerText t);

// The text of one line as log() would write it, without its end of line: what a failed
// operation's Status carries up to the caller that writes it.
//
//   return Status::Error(fv::lineText("[error]No tile!! = ", x, ", ", y));
template <typename... Parts>
std::string lineText(const Parts&... parts) {
  std::ostringstream line;
  (line << ... << parts);
  return line.str();
}

// Writes the line(s) a failed Status carries, ended with std::endl; nothing when its
// message is empty (the failure was logged where it happened: the consumer guard and the
// middleware's adapters write their own lines).
void logFailure(const Status& failure);

// limits.logged_text_bytes, set by the program entry from the configuration (the
// layer's default, 1024, until then). REQUIRES: no thread is logging yet.
void setLoggedTextLimit(size_t bytes);

// Redirects the log into a string for the lifetime of the object.
class ScopedLogCapture {
 public:
  ScopedLogCapture() { setLogStream(&m_buffer); }
  ~ScopedLogCapture() { setLogStream(nullptr); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::string text() const { return m_buffer.str(); }
  void clear() { m_buffer.str(""); }

 private:
  std::ostringstream m_buffer;
};

}  // namespace fv
