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
#include "tool_contract.h"

namespace fv {
namespace tools {

// Each command ends with a row of the tools' one exit table (tool_contract.h), and the
// first that does not end in kExitDone gives the program's: kExitDone set, done, saved,
// a success completion; kExitFailed a failure completion, or a view not saved (none has
// arrived, or the file is not written); kExitBadUse a command refused, nothing set;
// kExitRefused Regento refused the request (codes 23, 24, 25); kExitTimeOut no
// completion, or the last request of the kind not taken, in time; kExitBroken a
// completion code Regento does not post.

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
