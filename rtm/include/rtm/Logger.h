// rtm::Logger: the layer's own log. Lines go to a file only when logger.enable is YES
// (logger.file_name, default rtm_<pid>.log), together with omniORB's own log output;
// otherwise they are dropped. Standard output belongs to the components' diagnostic
// lines; the layer adds to it only the few lines an operator must see (RTM_CONSOLE):
// a naming service that does not answer, a name another running program holds, a
// data-port peer that is not running. Each is said once per change, never per cycle.
//
// Thread-safety: every function is thread-safe; lines are written whole under a lock.
#pragma once

#include <sstream>
#include <string>

namespace coil {
class Properties;
}

namespace rtm {

class Logger {
 public:
  // Opens (or closes) the log file as the configuration says and routes omniORB's log
  // function here. Safe to call again.
  static void configure(const coil::Properties& config);
  static bool enabled();
  static void write(const std::string& line);
  // One whole line on standard output (and in the log file while it is on).
  static void console(const std::string& line);
  // Routes omniORB's log output here (dropped while the log is off).
  static void captureOmniOrbLog();
};

}  // namespace rtm

#define RTM_LOG(expr)                              \
  do {                                             \
    if (::rtm::Logger::enabled()) {                \
      std::ostringstream rtm_log_stream_;          \
      rtm_log_stream_ << expr;                     \
      ::rtm::Logger::write(rtm_log_stream_.str()); \
    }                                              \
  } while (0)

#define RTM_CONSOLE(expr)                              \
  do {                                                 \
    std::ostringstream rtm_console_stream_;            \
    rtm_console_stream_ << expr;                       \
    ::rtm::Logger::console(rtm_console_stream_.str()); \
  } while (0)
