/*
 * Replaces the buffer of std::cerr, gathers characters until a newline, and passes each finished
 * line, retagged by its level, to the log. Both write paths meet in xsputn, which holds the lock.
 */
#include "common/standard_error_log.h"

#include <coil/stringutil.h>

#include <iostream>
#include <ostream>

#include "common/log.h"

namespace fv {

std::string cerrLineForLog(const std::string& line) {
  const std::string text = coil::trim(line);
  if (text.empty()) return text;
  // OpenCV's form: "[ WARN:0@0.004] global <file> (<line>) <function> <message>".
  const size_t close = text.find(']');
  if (text[0] == '[' && close != std::string::npos) {
    const std::string level = coil::trim(text.substr(1, text.find_first_of(":]") - 1));
    const std::string rest = coil::trim(text.substr(close + 1));
    if (level == "WARN") return "[warning]OpenCV " + rest;
    if (level == "ERROR" || level == "FATAL") return "[error]OpenCV " + rest;
    if (level == "INFO" || level == "DEBUG" || level == "VERBOSE") return "[debug]OpenCV " + rest;
  }
  return "[warning]" + text;
}

StandardErrorToLog::StandardErrorToLog() : m_previous(std::cerr.rdbuf(this)) {}

StandardErrorToLog::~StandardErrorToLog() {
  // Restored first, so that later text no longer reaches this object; then an unfinished last line
  // is written out.
  std::cerr.rdbuf(m_previous);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_line.empty()) writeLine();
}

StandardErrorToLog::int_type StandardErrorToLog::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  // Called without the lock, as xsputn takes the mutex and it is not recursive.
  xsputn(&ch, 1);
  return c;
}

std::streamsize StandardErrorToLog::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (std::streamsize i = 0; i < n; ++i) {
    if (s[i] == '\n') {
      writeLine();
    } else {
      m_line += s[i];
    }
  }
  return n;
}

// The caller must hold m_mutex.
void StandardErrorToLog::writeLine() {
  const std::string line = cerrLineForLog(m_line);
  m_line.clear();
  if (!line.empty()) fv::log() << line << std::endl;
}

}  // namespace fv
