/*
 * Turns the words of an fvclient line into an Invocation: a command to run with typed values, a
 * help or version text to show, or a refusal with its message. parseArguments lets CLI11 take out
 * the options and treats the words left over as the command and its arguments. The command's row
 * in the table supplies a string of kind letters; signatureOf reads it, the number of words is
 * checked against it, and convert turns each word into a value. The first problem found ends the
 * work through usageError, so a line is accepted whole or not at all.
 */
#include <coil/stringutil.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "fvclient.h"
#include "tool_line.h"

namespace fv {
namespace tools {

namespace {

constexpr char kDescription[] =
    "Sends one request to a program of the system and waits for the notice that answers it.\n"
    "  fvclient [-n host:port] [--timeout S] [--poll-ms N] COMMAND ARGS...";

constexpr char kCommandsAndStatuses[] =
    "Commands:\n"
    "  make-tiles P1 P2 P3 P4 P5 P6 P7 P8\n"
    "  register-photos TEXT | make-plan-list KIND | plan-list KIND\n"
    "  coordinate-query P1..P8 | shot-query P1 P2 P3 P4\n"
    "  register-tiles PATH | map-info MAP ZOOM | map-tile MAP ZOOM X Y\n"
    "  make-synthesis-list KIND | synthesis-list | delete-synthesis-plan NO\n"
    "  take-notice add|map STATUS...\n"
    "numbers: whole ones from 0 to 4294967295 where the mailbox takes an unsigned long;\n"
    "anything else is refused before a request is sent.\n"
    "The texts a store writes for coordinate-query, shot-query, map-info and map-tile are\n"
    "printed (\"text = ...\") when the program they are for is not running.\n"
    "exit status: 0 success notice, 1 failure notice, 2 bad use, 3 naming service does\n"
    "not answer, 4 program not running, 5 request refused, 6 no notice in time,\n"
    "7 make-tiles values that Parqueta0 already holds (not sent), 8 a call failed midway\n";

static_assert(std::is_same<std::uint32_t, unsigned int>::value,
              "coil::stringTo(unsigned int) must check the IDL's unsigned long range");

// Every refusal is built here, so the flag, the message and the bad-use exit status are set
// together.
Invocation usageError(std::string message) {
  Invocation refused;
  refused.usage_error = true;
  refused.error = std::move(message);
  refused.exit_code = kClientBadUse;
  return refused;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The value of one argument, or why it is refused.
bool convert(char kind, const std::string& text, ArgValue& value, std::string& why) {
  switch (kind) {
    case 'N': {
      std::uint32_t number = 0;
      if (!coil::stringTo(text, number)) {
        why = "is not a whole number from 0 to 4294967295";
        return false;
      }
      value = number;
      return true;
    }
    case 'R': {
      double real = 0;
      if (!coil::stringTo(text, real)) {
        why = "is not a number";
        return false;
      }
      value = real;
      return true;
    }
    case 'M':
      if (text != "add" && text != "map") {
        why = "is neither add nor map";
        return false;
      }
      value = text;
      return true;
    case 'S':
      value = text;
      return true;
  }
  // Reached only by a letter without a case above. A new kind in the command table needs a case
  // here, or its command is refused whatever is typed.
  why = "has no kind in the command table";
  return false;
}

// The kinds of a command's arguments, without the '+' that lets the last one repeat.
struct Signature {
  std::string kinds;
  bool last_repeats = false;
};

// For example, "MN+" becomes the kinds "MN" with last_repeats set: one M, then one or more N.
Signature signatureOf(const Command& command) {
  Signature signature{command.args};
  if (!signature.kinds.empty() && signature.kinds.back() == '+') {
    signature.kinds.pop_back();
    signature.last_repeats = true;
  }
  return signature;
}

std::string argumentCount(const Signature& signature) {
  const size_t n = signature.kinds.size();
  const std::string count = (signature.last_repeats ? "at least " : "") + std::to_string(n);
  return count + (n == 1 ? " argument" : " arguments");
}

}  // namespace

Invocation parseArguments(const std::vector<std::string>& args) {
  ClientOptions options;
  // Read as unsigned and limited below to the largest int, so the cast back to int loses nothing.
  unsigned int poll_ms = static_cast<unsigned int>(options.poll_ms);
  CLI::App app(kDescription, "fvclient");
  app.footer(kCommandsAndStatuses);
  // The command and its arguments are every word that is none of the options, in order,
  // wherever the options stand: a text argument is taken as given, a leading '-'
  // included ("register-photos -1").
  app.allow_extras();
  // A later value wins over an earlier one: a wrapper may put its defaults first.
  app.add_option("-n", options.naming,
                 "the naming service: host:port, a socket path or ssl:host:port")
      ->capture_default_str()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  addTimeoutOption(app, options.timeout_s, 0, "how long the names and the notice are waited for")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--poll-ms", poll_ms, "how often the notice mailbox is read (ms)")
      ->check(CLI::Range(0u, static_cast<unsigned int>(std::numeric_limits<int>::max())))
      ->capture_default_str()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // The options hold the values of the line only after this call, so they are not read before the
  // outcome is known.
  const LineOutcome outcome = takeToolLine(app, args);
  switch (outcome.kind) {
    case LineOutcome::Kind::kGoOn:
      break;
    case LineOutcome::Kind::kHelp:
    case LineOutcome::Kind::kVersion: {
      Invocation shown;
      shown.help = outcome.kind == LineOutcome::Kind::kHelp;
      // Only help and version reach this branch, so one flag is the opposite of the other. No
      // command is set.
      shown.version = !shown.help;
      shown.shown = outcome.text;
      return shown;
    }
    case LineOutcome::Kind::kRefused:
      return usageError(outcome.text);
  }
  // A poll of 0 ms would spin on the mailbox; 1 ms is as fast as it goes.
  options.poll_ms = std::max(1, static_cast<int>(poll_ms));
  const std::vector<std::string> words = app.remaining();
  if (words.empty()) return usageError("no command");

  const std::string& name = words[0];
  const std::vector<Command>& table = commands();
  const auto row =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return name == c.name; });
  if (row == table.end()) return usageError("unknown command " + inQuotes(name));

  const Signature signature = signatureOf(*row);
  const size_t given = words.size() - 1;
  const size_t wanted = signature.kinds.size();
  // Too few words are refused for every command, too many only when the last kind does not repeat.
  // With two kinds and a repeating last one, five words pass and one does not.
  if (given < wanted || (given > wanted && !signature.last_repeats)) {
    return usageError(name + " takes " + argumentCount(signature) + ", got " +
                      std::to_string(given));
  }

  Invocation invocation;
  invocation.options = options;
  // Points into the table that commands() returns by reference; the row is not copied, so the
  // table must outlive the invocation.
  invocation.command = &*row;
  for (size_t i = 0; i < given; ++i) {
    // Words past the last kind reuse it: with two kinds, i = 4 gives index 1. A command without
    // arguments never gets here, as the count check lets no word through, so wanted - 1 is not
    // computed from 0.
    const char kind = signature.kinds[std::min(i, wanted - 1)];
    ArgValue value;
    std::string why;
    if (!convert(kind, words[i + 1], value, why)) {
      // words[0] is the command, so argument i is words[i + 1], and the message counts from 1 as a
      // user would.
      return usageError(name + ": argument " + std::to_string(i + 1) + " " +
                        inQuotes(words[i + 1]) + " " + why);
    }
    invocation.values.push_back(std::move(value));
  }
  return invocation;
}

}  // namespace tools
}  // namespace fv
