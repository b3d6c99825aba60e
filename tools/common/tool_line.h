// The shared options of the tools that take their line with the command-line parser:
// --help, --version and the one time-out form, and the one way a refused line is said.
//
// Thread-safety: pure functions over the App they are given.
#pragma once

#include <coil/Properties.h>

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

// -f FILE and -o "key: value" as the programs take them: each takes one word every time
// it is given, and they apply in the order given, so that a line after a file overrides
// it and a file after a line overrides that.
class ConfigOptions {
 public:
  // `read_as`: how the configuration is read, for the usage ("as the map store reads it").
  ConfigOptions(CLI::App& app, const std::string& read_as) {
    m_file =
        app.add_option("-f", m_files, "a configuration file, " + read_as)->allow_extra_args(false);
    m_line = app.add_option("-o", m_lines, "one \"key: value\" setting, over the files before it")
                 ->allow_extra_args(false);
  }
  ConfigOptions(const ConfigOptions&) = delete;
  ConfigOptions& operator=(const ConfigOptions&) = delete;

  // After `app` took the line: the settings into `config`. False, with the file in
  // `unreadable`, when a file cannot be read.
  bool load(const CLI::App& app, coil::Properties& config, std::string& unreadable) const {
    size_t next_file = 0, next_line = 0;
    for (const CLI::Option* option : app.parse_order()) {
      if (option == m_line) {
        config.loadLine(m_lines[next_line++]);
      } else if (option == m_file) {
        const std::string& file = m_files[next_file++];
        if (!config.load(file)) {
          unreadable = file;
          return false;
        }
      }
    }
    return true;
  }

 private:
  std::vector<std::string> m_files;
  std::vector<std::string> m_lines;
  CLI::Option* m_file = nullptr;
  CLI::Option* m_line = nullptr;
};

// What a command line came to, before the tool does anything with it.
struct LineOutcome {
  enum class Kind {
    kGoOn,     // the line was taken: the tool reads its values and goes on
    kHelp,     // `text` is the usage, for standard output; the tool ends with kExitDone
    kVersion,  // `text` is the version line, likewise
    kRefused,  // `text` is why, for refuseLine; the tool ends with kExitBadUse
  };
  Kind kind = Kind::kGoOn;
  std::string text;
};

// Runs `app` over `args` (the command line without the program name), with --version
// added. --help and --version win wherever they stand, even beside a word the line
// would refuse, since they only ask about the tool.
inline LineOutcome takeToolLine(CLI::App& app, std::vector<std::string> args) {
  const CLI::Option* version = app.add_flag("--version", "print the version and end");
  // Whether a word was given is known once the words are read, even when the check of a
  // value stops the parse before every option has taken its value.
  const auto given = [](const CLI::Option* option) {
    return option != nullptr && option->count() > 0;
  };
  // CLI11 takes the words from the back.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    return {LineOutcome::Kind::kHelp, app.help()};
  } catch (const CLI::ParseError& e) {
    if (given(app.get_help_ptr())) return {LineOutcome::Kind::kHelp, app.help()};
    if (given(version)) return {LineOutcome::Kind::kVersion, versionLine(app.get_name())};
    return {LineOutcome::Kind::kRefused, e.what()};
  }
  if (given(version)) return {LineOutcome::Kind::kVersion, versionLine(app.get_name())};
  return {};
}

// takeToolLine, with its outcome said: the usage or the version on `out` (kExitDone), a
// refused line as refuseLine's one line on `err` (kExitBadUse). Returns -1 when the line
// was taken and the tool goes on.
inline int parseToolLine(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                         std::ostream& err) {
  const LineOutcome outcome = takeToolLine(app, std::move(args));
  switch (outcome.kind) {
    case LineOutcome::Kind::kGoOn:
      return -1;
    case LineOutcome::Kind::kHelp:
    case LineOutcome::Kind::kVersion:
      out << outcome.text;
      return kExitDone;
    case LineOutcome::Kind::kRefused:
      break;
  }
  return refuseLine(err, app.get_name(), outcome.text);
}

}  // namespace tools
}  // namespace fv
