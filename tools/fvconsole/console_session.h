// The console's handling of the operator's commands, apart from any front end: a
// request goes into its key mailbox and is marked on the status board, a wait waits on
// the board, a save writes the view that arrived. The text front end (main.cpp) and,
// later, a web page drive the same session.
//
// Thread-safety: one front-end thread runs commands; the mailboxes, the board and the
// view store it shares with the component are thread-safe themselves.
#pragma once

#include <chrono>
#include <cstdint>

#include "console_commands.h"
#include "console_keys.h"
#include "console_status.h"
#include "console_views.h"

namespace fv {
namespace tools {

// Exit statuses: the first command that does not end in kConsoleDone gives the
// program's (the usage text lists them).
constexpr int kConsoleDone = 0;      // set, done, saved; a success completion
constexpr int kConsoleFailed = 1;    // a failure completion
constexpr int kConsoleBadUse = 2;    // a command refused: nothing was set
constexpr int kConsoleRefused = 3;   // Regento refused the request (codes 23, 24, 25)
constexpr int kConsoleNoAnswer = 4;  // no completion, or the key not taken, in time
constexpr int kConsoleNotSaved = 5;  // no such view has arrived, or the file not written
constexpr int kConsoleNoStart = 6;   // the middleware could not start
constexpr int kConsoleUnknown = 7;   // a completion code Regento does not post

// Where a line of commands comes from: the page takes requests and status only, since
// it shows each completion and view as it comes, and a page must not write files on
// the console's machine.
enum class LineSource { kText, kPage };

struct SessionLimits {
  // How long "wait" waits for a completion: long enough for the tile set of a large
  // photograph.
  std::chrono::milliseconds completion_wait{600000};
  // How long a request waits for Regento to take the previous one of its kind before
  // it would overwrite it.
  std::chrono::milliseconds take_wait{5000};
};

class ConsoleSession {
 public:
  ConsoleSession(KeyMailboxes& keys, StatusBoard& board, const ViewStore& views,
                 SessionLimits limits, LineSink out);

  int run(const ConsoleCommand& command);
  // A line as the operator types it: refused as a whole with the reason, or its commands
  // run in order up to the first that does not succeed. `quit` for "quit" or "exit".
  int runLine(const std::string& line, LineSource source, bool& quit);

 private:
  int request(const ConsoleCommand& command);
  int waitCompletion();
  int save(ViewKind kind, const std::string& path);
  int status();
  bool previousTaken(KeyKind kind);

  KeyMailboxes& m_keys;
  StatusBoard& m_board;
  const ViewStore& m_views;
  SessionLimits m_limits;
  LineSink m_out;
  // The mark of the last request that Regento answers with a completion, if not
  // waited for yet.
  bool m_awaiting = false;
  uint64_t m_mark = 0;
};

}  // namespace tools
}  // namespace fv
