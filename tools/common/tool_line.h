// The shared options of the tools that take their line with the command-line parser:
// --help, --version and the one time-out form, and the one way a refused line is said.
//
// Thread-safety: pure functions over the App they are given.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tool_contract.h"

namespace fv {
namespace tools {

// --timeout SECONDS, a number from `min_s` to a day.
inline CLI::Option* addTimeoutOption(CLI::App& app, double& timeout_s, double min_s,
                                     const std::string& what) {
  return app.add_option("--timeout", timeout_s, what + " (seconds)")
      ->check(CLI::Range(min_s, kMaxTimeoutS))
      ->capture_default_str();
}

// Runs `app` over `args` (the command line without the program name): --help prints the
// usage to `out` and --version the version line, both ending with kExitDone; a refused
// line is refuseLine's one line on `err`, and kExitBadUse. Returns -1
// when the line was taken and the tool goes on.
inline int parseToolLine(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                         std::ostream& err) {
  bool version = false;
  app.add_flag("--version", version, "print the version and end");
  // CLI11 takes the words from the back.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    // --version beside a word the line refuses still only asks for the version.
    if (version) {
      out << versionLine(app.get_name());
      return kExitDone;
    }
    return refuseLine(err, app.get_name(), e.what());
  }
  if (version) {
    out << versionLine(app.get_name());
    return kExitDone;
  }
  return -1;
}

}  // namespace tools
}  // namespace fv
