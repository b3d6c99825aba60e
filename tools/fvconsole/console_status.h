// What the console has read of Regento: whether it answers, its mode and the completion
// codes taken, each printed as it changes; and the waits of the front end for them.
//
// The component's cycle reports each poll (polled); the front end marks each request it
// sets (requestSent) and waits for the completion that follows it. A completion found
// in the first poll that reached Regento was posted before this console was there, so
// it is printed but never taken for the answer to a request.
//
// Thread-safety: every member may be called from any thread; the line sink is called
// with the board's lock held, so lines come out in the order of the events and a sink
// must not call back into the board.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "completion_codes.h"
#include "console_keys.h"

namespace fv {
namespace tools {

using ConsoleClock = std::chrono::steady_clock;
using LineSink = std::function<void(const std::string& line)>;

// One poll of the two status mailboxes.
struct StatusPoll {
  bool reached = false;  // the mode was read
  std::string why;       // when not reached: why not, for the operator
  uint32_t mode = 0;
  // Reached, but Regento is not active: its mailboxes still answer, with the mode its
  // reset left.
  bool stopped = false;
  bool has_completion = false;  // a completion was taken (and the mailbox emptied)
  uint32_t code = 0;
  uint32_t detail = 0;
};

struct Completion {
  uint64_t number = 0;  // 1 for the first one taken
  uint32_t code = 0;
  uint32_t detail = 0;
  bool earlier = false;  // posted before this console first reached Regento
};

// What changed on the board, for a front end that shows more than the printed line.
struct BoardEvent {
  enum class Kind { kReach, kMode, kCompletion };
  Kind kind = Kind::kReach;
  std::string line;  // as printed
  bool reached = false;
  std::string why;  // when not reached
  uint32_t mode = 0;
  bool stopped = false;  // kMode: Regento is not active; `mode` is what its mailbox says
  std::string meaning;   // kMode: what the mode (or the stop) means, as printed
  Completion completion;
  std::string after;  // the request it answers and how long it took, or empty
};
using BoardWatcher = std::function<void(const BoardEvent& event)>;

class StatusBoard {
 public:
  explicit StatusBoard(LineSink sink);

  void polled(const StatusPoll& poll, ConsoleClock::time_point now);

  // A request of `kind` was just set. Returns the mark that waitCompletion takes.
  uint64_t requestSent(KeyKind kind, ConsoleClock::time_point now);

  // The completion that answered the request of `mark`: the first one taken after it
  // (never an earlier one); nothing when the deadline passes or the stop check says so
  // first.
  std::optional<Completion> waitCompletion(uint64_t mark, ConsoleClock::time_point deadline);
  // Until Regento has answered once; false at the deadline or stop.
  bool waitFirstAnswer(ConsoleClock::time_point deadline);
  // Sleeps until the deadline (lines keep coming); false when stopped first.
  bool sleepUntil(ConsoleClock::time_point deadline);

  // Told every change, in order, with the board's lock held (like the line sink).
  void setWatcher(BoardWatcher watcher);

  // Asked while waiting, every 50 ms: true ends the wait (the program is shutting down).
  void setStopCheck(std::function<bool()> stop);

  // How Regento leaves mode 7, for the mode's meaning.
  void setErrorRecovery(const ErrorRecovery& recovery);

  // For the status command.
  bool answered() const;
  uint32_t mode() const;
  std::optional<Completion> lastCompletion() const;
  // Where Regento stands as of `now`: whether it answers (and why not), whether it is
  // stopped, its mode with its meaning (mode 7 with the time left before its start-up).
  std::string standing(ConsoleClock::time_point now) const;

  // The line printed for a completion: "completion = CODE[, DETAIL] (OUTCOME): MEANING",
  // the detail left out when it is "none", then `after`: the request it answers and how
  // long it took, or empty.
  static std::string completionLine(const Completion& c, const std::string& after);

 private:
  void tell(const BoardEvent& event);
  template <class Ready>
  bool waitFor(std::unique_lock<std::mutex>& lock, ConsoleClock::time_point deadline, Ready ready);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  LineSink m_sink;
  BoardWatcher m_watcher;
  std::function<bool()> m_stop;

  bool m_answered = false;        // a poll has reached Regento
  std::optional<bool> m_reached;  // the last poll's; empty before the first
  std::string m_why;
  std::optional<uint32_t> m_mode;
  bool m_stopped = false;
  ErrorRecovery m_recovery;
  // When the last notice-free stretch of mode 7 began: Regento counts its delay from
  // there.
  ConsoleClock::time_point m_errorSince;
  uint64_t m_taken = 0;
  std::optional<Completion> m_last;
  // The first completion taken after the last request.
  std::optional<Completion> m_answer;
  // The request set last and not answered yet.
  std::optional<KeyKind> m_pendingKind;
  ConsoleClock::time_point m_pendingSince;
};

}  // namespace tools
}  // namespace fv
