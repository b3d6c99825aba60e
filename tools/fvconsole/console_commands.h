// The operator's commands: how a line of words becomes requests for the key mailboxes,
// waits and saves, and which values are refused before anything is set.
//
// The console sets only what Regento's checks take as a request: a value those checks
// call an error would stay in the mailbox and be logged by Regento every cycle, and a
// value they call no request would be waited for in vain. So such values are refused
// here, with the reason, and nothing is set.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_keys.h"

namespace fv {
namespace tools {

enum class CommandKind {
  kRequest,         // a key request: `key` says which mailbox, the fields below its values
  kWaitCompletion,  // until the completion of the last request (or the wait limit)
  kWaitSeconds,     // `seconds`, printing what changes meanwhile
  kSaveMap,         // the last map image, as PNG, to `text`
  kSaveView,        // the last crawler view, as PNG, to `text`
  kStatus,          // the mode, the last completion and the views that arrived
  kHelp,
};

struct ConsoleCommand {
  CommandKind kind = CommandKind::kHelp;
  KeyKind key = KeyKind::kRegister;
  std::string text;  // the register text, or the file to save to
  TileKey tile;
  DisplayKey display;
  uint32_t plan_list_no = 0;
  PairKey pair;  // arrow, zoom, map change
  double seconds = 0.0;
};

struct ParsedCommands {
  std::vector<ConsoleCommand> commands;
  // Empty when every command was taken; else why the first bad one was refused.
  std::string refusal;
};

// A sequence of commands, each its name and a fixed number of words ("wait" takes an
// optional number of seconds), as the command line gives them or a line of standard
// input. Nothing is taken when one command is refused.
ParsedCommands parseCommands(const std::vector<std::string>& words);

// A line of standard input as words: split at white space; "double quotes" keep a
// register text with spaces as one word. False (with `error`) for an unclosed quote.
bool splitCommandLine(const std::string& line, std::vector<std::string>& words, std::string& error);

// The name of a request as the print-out says it ("display update").
const char* requestName(KeyKind kind);

// Why the console refuses a tile request of these values; nullopt for one Regento takes.
// The verdict is Regento's rule, so the console refuses what Regento would drop with its
// error line; the text names the first value at fault. (The command line's reals are read
// as finite numbers before this, so a NaN never gets this far from the console.)
std::optional<std::string> tileRequestRefusal(const TileKey& k);

// The commands, their words and their values, as `help` prints them.
extern const char* const kCommandHelp;

}  // namespace tools
}  // namespace fv
