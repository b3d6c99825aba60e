// Standard error as a log: OpenCV writes its own warnings ("[ WARN:0@0.1] global ...
// imread_(...): can't open/read file ...") to std::cerr, but in the system's programs
// standard error carries only "Component create failed.". While a StandardErrorToLog
// lives, std::cerr goes line by line to the log, each line as cerrLineForLog makes it.
// A component that uses OpenCV holds one from onInitialize (which cannot fail, so the
// create-failed line is never due while it is in place) to its end.
//
// Thread-safety: lines written from several threads stay whole (one lock); create and
// destroy it on one thread.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

namespace fv {

// One line OpenCV wrote to std::cerr as a log line: OpenCV's level becomes the tag
// ("[warning]", "[error]", "[debug]") and its bracket gives way to "OpenCV "; any other
// text is a "[warning]". Empty for an empty line.
std::string cerrLineForLog(const std::string& line);

class StandardErrorToLog : public std::streambuf {
 public:
  StandardErrorToLog();
  ~StandardErrorToLog() override;
  StandardErrorToLog(const StandardErrorToLog&) = delete;
  StandardErrorToLog& operator=(const StandardErrorToLog&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void writeLine();

  std::mutex m_mutex;
  std::string m_line;
  std::streambuf* m_previous;
};

}  // namespace fv
