// What every command-line tool of the system shares: the exit statuses a script may test,
// the --version line and the one time-out option. The statuses are one table so that a
// script reads "3" the same way whichever tool it ran; a tool uses the rows that can
// happen to it and never gives a row another meaning. tool_line.h holds the shared
// options on the command-line parser.
//
// Thread-safety: constants and pure functions only.
#pragma once

#include <ostream>
#include <string>

namespace fv {
namespace tools {

constexpr int kExitDone = 0;         // the request succeeded; what was asked was printed
constexpr int kExitFailed = 1;       // the request was made and failed (a failure notice,
                                     // a store that cannot be opened, a tile set not made)
constexpr int kExitBadUse = 2;       // the command line is refused; nothing was sent or changed
constexpr int kExitUnreachable = 3;  // the naming service does not answer
constexpr int kExitNotRunning = 4;   // the program or component is not bound, or does not answer
constexpr int kExitRefused = 5;      // the program refused the request
constexpr int kExitTimeOut = 6;      // no answer within the time-out
constexpr int kExitRepeated = 7;     // fvclient make-tiles: the values already held; not sent
constexpr int kExitBroken = 8;       // a call failed midway, or an answer of no known kind

// The tools are built with the programs and carry their version.
constexpr const char* kToolsVersion = "1.0.0";

// "<tool> <version>", the whole output of --version.
inline std::string versionLine(const std::string& tool) {
  return tool + " " + kToolsVersion + "\n";
}

// A refused command line is one line on `err`, "<tool>: <why> (<tool> --help: the
// usage)", so a script's log shows the reason and not a page of usage; kExitBadUse.
inline int refuseLine(std::ostream& err, const std::string& tool, const std::string& why) {
  err << tool << ": " << why << " (" << tool << " --help: the usage)\n";
  return kExitBadUse;
}

// The one time-out form of every tool is --timeout SECONDS; a day is far longer than any
// request takes, and the bound keeps deadline arithmetic clear of overflow.
constexpr double kMaxTimeoutS = 86400;

}  // namespace tools
}  // namespace fv
