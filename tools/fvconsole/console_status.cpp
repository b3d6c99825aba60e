/*
 * Turns polls of Regento into printed lines and board events, and lets other threads wait for what
 * the polls bring. polled compares each poll with the state kept from the one before, tells what
 * changed and then wakes the waits. requestSent hands out the count of completions taken so far as
 * a mark, and waitCompletion waits for an answer numbered above it. All of this state sits under
 * one mutex, which stays held while the sink and the watcher run.
 */
#include "console_status.h"

#include <cstdio>
#include <utility>

#include "completion_codes.h"
#include "console_commands.h"

namespace fv {
namespace tools {

namespace {
// The longest single sleep in waitFor, and so the delay before a wait notices that the stop check
// has turned true, since nothing notifies m_changed for that.
constexpr auto kStopCheckPeriod = std::chrono::milliseconds(50);

std::string seconds(ConsoleClock::duration d) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f s",
                std::chrono::duration_cast<std::chrono::duration<double>>(d).count());
  return text;
}
}  // namespace

StatusBoard::StatusBoard(LineSink sink) : m_sink(std::move(sink)) {}

std::string StatusBoard::completionLine(const Completion& c, const std::string& after) {
  const CompletionMeaning meaning = completionMeaning(c.code);
  std::string line = "completion = " + std::to_string(c.code);
  if (c.detail != kNoDetail) line += ", " + std::to_string(c.detail);
  line += std::string(" (") + outcomeWord(meaning.outcome) + "): " + meaning.text;
  if (c.earlier) line += "; posted before this console started";
  if (!after.empty()) line += "; " + after;
  return line;
}

void StatusBoard::tell(const BoardEvent& event) {
  m_sink(event.line);
  if (m_watcher) m_watcher(event);
}

void StatusBoard::polled(const StatusPoll& poll, ConsoleClock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The reason counts only while Regento is not reached, so a failure that repeats with the same
  // text stays silent and one with a new text is told. The first poll always passes, as m_reached
  // is still empty.
  if (!m_reached || *m_reached != poll.reached || (!poll.reached && m_why != poll.why)) {
    BoardEvent event;
    event.kind = BoardEvent::Kind::kReach;
    event.reached = poll.reached;
    event.why = poll.why;
    event.line =
        poll.reached ? std::string("Regento answers") : "Regento does not answer: " + poll.why;
    tell(event);
  }
  m_reached = poll.reached;
  m_why = poll.reached ? std::string() : poll.why;
  if (poll.reached) {
    // A Regento activated again reads mode 0 as its stop did: the start-up is new news.
    if (!m_mode || *m_mode != poll.mode || m_stopped != poll.stopped) {
      // Further polls in mode 7 do not pass the test above, so this keeps the time the mode was
      // first seen, from which standing counts.
      if (poll.mode == 7 && !poll.stopped) m_errorSince = now;
      BoardEvent event;
      event.kind = BoardEvent::Kind::kMode;
      event.reached = true;
      event.mode = poll.mode;
      event.stopped = poll.stopped;
      event.meaning =
          poll.stopped ? std::string(kStoppedMeaning) : modeMeaning(poll.mode, m_recovery);
      event.line = poll.stopped
                       ? event.meaning
                       : "mode = " + std::to_string(poll.mode) + " (" + event.meaning + ")";
      tell(event);
    }
    m_mode = poll.mode;
    m_stopped = poll.stopped;
  }
  if (poll.has_completion) {
    Completion c;
    c.number = ++m_taken;
    c.code = poll.code;
    c.detail = poll.detail;
    // m_answered still has its value from before this poll, as it is raised only below; raising it
    // sooner would let a completion in the first poll that reached Regento pass as an answer.
    c.earlier = !m_answered;
    std::string after;
    // Only the first completion after a request gets in here, because it clears the pending kind.
    // With a mark of 3, completion 4 becomes m_answer and completion 5 is just printed.
    if (!c.earlier && m_pendingKind) {
      after =
          seconds(now - m_pendingSince) + " after the " + requestName(*m_pendingKind) + " request";
      m_pendingKind.reset();
      m_answer = c;
    }
    m_last = c;
    BoardEvent event;
    event.kind = BoardEvent::Kind::kCompletion;
    event.reached = poll.reached;
    event.mode = poll.mode;
    event.completion = c;
    event.after = after;
    event.line = completionLine(c, after);
    tell(event);
  }
  if (poll.reached) m_answered = true;
  m_changed.notify_all();
}

uint64_t StatusBoard::requestSent(KeyKind kind, ConsoleClock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pendingKind = kind;
  m_pendingSince = now;
  // An older m_answer need not be cleared: its number is at most m_taken, so the mark rules it
  // out.
  return m_taken;
}

template <class Ready>
bool StatusBoard::waitFor(std::unique_lock<std::mutex>& lock, ConsoleClock::time_point deadline,
                          Ready ready) {
  // Readiness is tested before the deadline, so a result that is already there is returned even
  // when the deadline has passed.
  while (!ready()) {
    const ConsoleClock::time_point now = ConsoleClock::now();
    if (now >= deadline) return false;
    if (m_stop) {
      // The check is copied and run without the lock, so it does not hold up polled and may itself
      // read the board. The bounded sleep below makes up for a notification that comes meanwhile.
      std::function<bool()> stop = m_stop;
      lock.unlock();
      const bool stopping = stop();
      lock.lock();
      if (stopping) return false;
    }
    m_changed.wait_until(lock, std::min(deadline, now + kStopCheckPeriod));
  }
  return true;
}

std::optional<Completion> StatusBoard::waitCompletion(uint64_t mark,
                                                      ConsoleClock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto answered = [&] { return m_answer && m_answer->number > mark; };
  if (!waitFor(lock, deadline, answered)) return std::nullopt;
  return m_answer;
}

bool StatusBoard::waitFirstAnswer(ConsoleClock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return waitFor(lock, deadline, [&] { return m_answered; });
}

bool StatusBoard::sleepUntil(ConsoleClock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // This condition never holds, so the wait ends by the deadline or the stop check, and the clock
  // then tells which.
  waitFor(lock, deadline, [] { return false; });
  return ConsoleClock::now() >= deadline;
}

void StatusBoard::setWatcher(BoardWatcher watcher) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watcher = std::move(watcher);
}

void StatusBoard::setStopCheck(std::function<bool()> stop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = std::move(stop);
}

void StatusBoard::setErrorRecovery(const ErrorRecovery& recovery) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_recovery = recovery;
}

bool StatusBoard::answered() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_answered;
}

uint32_t StatusBoard::mode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Also 0 before a mode has been read; answered() tells the two apart.
  return m_mode.value_or(0);
}

std::string StatusBoard::standing(ConsoleClock::time_point now) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_answered) {
    return m_reached ? "Regento has not answered yet: " + m_why
                     : std::string("Regento has not answered yet");
  }
  std::string mode;
  if (m_mode) {
    // A copy, so the full delay stays in m_recovery for the next call. With a delay of 10000 ms
    // and 4000 ms gone, the text is made for 6000 ms.
    ErrorRecovery left = m_recovery;
    if (*m_mode == 7 && left.kind == ErrorRecovery::Kind::kAfter) {
      const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_errorSince);
      // Past the delay the start-up is due at Regento's next cycle.
      if (gone >= left.after) {
        left.kind = ErrorRecovery::Kind::kUnknown;
      } else {
        left.after -= gone;
      }
    }
    mode = "mode = " + std::to_string(*m_mode) + " (" + modeMeaning(*m_mode, left) + ")";
  }
  // m_reached has a value here, since m_answered is raised only by a poll that has stored it.
  if (!*m_reached) {
    return "Regento is lost: it does not answer (" + m_why + "); it last showed " + mode;
  }
  return m_stopped ? std::string(kStoppedMeaning) : mode;
}

std::optional<Completion> StatusBoard::lastCompletion() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_last;
}

}  // namespace tools
}  // namespace fv
