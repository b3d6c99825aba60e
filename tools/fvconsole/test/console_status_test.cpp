// The meanings the operator reads, and the print-out and waits that Regento's status
// polls drive.
#include "console_status.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "completion_codes.h"
#include "console_session.h"

namespace fv {
namespace tools {
namespace {

// The table runs past both ends of the known codes: 20 is a gap between two known ones, 26 is the
// first past the last, and 4294967295 is the largest uint32_t. Even codes up to 18 are done and
// odd ones up to 19 failed, but after the gap this turns round: 21 is done and 22 failed. An
// outcome therefore cannot be worked out from whether a code is odd or even.
TEST(CompletionCodes, EachCodeHasItsMeaningAndOutcome) {
  struct Row {
    uint32_t code;
    Outcome outcome;
    const char* text;
  };
  const Row rows[] = {
      {0, Outcome::kDone, "start-up complete: the system is ready"},
      {1, Outcome::kFailed,
       "start-up failed: a shooting-plan list or the synthesis plan list could not be made"},
      {2, Outcome::kDone, "additional data registered"},
      {3, Outcome::kFailed, "registration of additional data failed"},
      {4, Outcome::kDone, "tile generation: preview shown"},
      {5, Outcome::kFailed, "tile generation: preview failed"},
      {6, Outcome::kDone, "tile generation: preview closed"},
      {7, Outcome::kFailed, "tile generation: closing the preview failed"},
      {8, Outcome::kDone, "tile generation: tile set made"},
      {9, Outcome::kFailed, "tile generation: making the tile set failed"},
      {10, Outcome::kDone, "synthesis plan list deleted"},
      {11, Outcome::kFailed, "deletion of the synthesis plan list failed"},
      {12, Outcome::kDone, "display update done (map selected and/or crawler view made)"},
      {13, Outcome::kFailed, "display update failed"},
      {14, Outcome::kDone, "scroll done"},
      {15, Outcome::kFailed, "scroll failed"},
      {16, Outcome::kDone, "zoom done"},
      {17, Outcome::kFailed, "zoom failed"},
      {18, Outcome::kDone, "map change done"},
      {19, Outcome::kFailed, "map change failed"},
      {20, Outcome::kUnknown, "unknown code"},
      {21, Outcome::kDone, "crawler-view slide done"},
      {22, Outcome::kFailed, "crawler-view slide failed"},
      {23, Outcome::kRefused, "request refused: start-up in progress"},
      {24, Outcome::kRefused, "request refused: another request is being carried out"},
      {25, Outcome::kRefused, "request refused: Regento is in its error mode"},
      {26, Outcome::kUnknown, "unknown code"},
      {4294967295u, Outcome::kUnknown, "unknown code"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed code tells which row failed.
  for (const Row& row : rows) {
    const CompletionMeaning m = completionMeaning(row.code);
    EXPECT_EQ(m.outcome, row.outcome) << row.code;
    EXPECT_STREQ(m.text, row.text) << row.code;
  }
}

// The mode is the index into the table, so the order of the rows is part of the test. Mode 8 is
// the first past the known ones and must give a text, not a null pointer.
TEST(CompletionCodes, EachModeHasItsMeaning) {
  const char* const rows[] = {
      "start-up: making the first shooting-plan list",
      "start-up: making the second shooting-plan list and the synthesis plan list",
      "ready",
      "registering additional data",
      "generating tiles",
      "changing the display",
      "deleting a synthesis plan list",
      "error: every request is refused until Regento is deactivated",
      "unknown mode",
  };
  for (uint32_t mode = 0; mode < 9; ++mode) EXPECT_STREQ(modeMeaning(mode), rows[mode]) << mode;
}

// A poll that got through but carries no completion; has_completion keeps the default of
// StatusPoll, which the tests take to mean none.
StatusPoll reached(uint32_t mode) {
  StatusPoll p;
  p.reached = true;
  p.mode = mode;
  return p;
}

// The default detail is the largest uint32_t, and the board prints it as a plain number: code 12
// without a detail given here reads "completion = 12, 4294967295".
StatusPoll completion(uint32_t mode, uint32_t code, uint32_t detail = 4294967295u) {
  StatusPoll p = reached(mode);
  p.has_completion = true;
  p.code = code;
  p.detail = detail;
  return p;
}

// Collects the board's lines in one string, so a test checks their order and number as well as
// their words. m_out is declared before m_board because the board's callback writes to it: it is
// made first and destroyed last.
class Board : public ::testing::Test {
 protected:
  Board() : m_board([this](const std::string& l) { m_out += l + "\n"; }) {}
  const ConsoleClock::time_point m_t0 = ConsoleClock::now();
  std::string m_out;
  StatusBoard m_board;
};

// Times are handed to the board as offsets from m_t0 and not read from the clock, so the printed
// durations are exact however slowly the test runs.
TEST_F(Board, ModeChangesAndCompletionsArePrintedOnceEachWithTheTimeTaken) {
  StatusPoll absent;
  absent.why = "its status mailbox is not joined yet";
  // The same failure polled twice gives a single line, because the board prints changes of reach
  // and not polls.
  m_board.polled(absent, m_t0);
  m_board.polled(absent, m_t0);
  // This is the first poll that gets through and it already holds a completion, so the board marks
  // that one as posted before the console started.
  m_board.polled(completion(0, 25), m_t0);  // left from before the console started
  m_board.polled(reached(1), m_t0);
  // Mode and completion change in one poll; the mode line is printed first. No request is open, so
  // the completion line has no duration.
  m_board.polled(completion(2, 0), m_t0);
  m_board.polled(reached(2), m_t0);
  // Opens the time measurement. The mode change at 40 ms does not close it; the completion at 250
  // ms does, which gives 0.250 s.
  m_board.requestSent(KeyKind::kDisplayUpdate, m_t0);
  m_board.polled(reached(5), m_t0 + std::chrono::milliseconds(40));
  m_board.polled(completion(2, 12), m_t0 + std::chrono::milliseconds(250));
  // A poll with has_completion set counts as a new completion even when code and detail repeat, so
  // the line is printed again. The request was already answered, so this time no duration follows.
  m_board.polled(completion(2, 12), m_t0 + std::chrono::milliseconds(300));
  m_board.requestSent(KeyKind::kPlanListDelete, m_t0 + std::chrono::seconds(1));
  // Sent at 1 s and answered at 3.5 s, hence 2.500 s. The detail 3 replaces the default in the
  // printed pair.
  m_board.polled(completion(7, 11, 3), m_t0 + std::chrono::milliseconds(3500));
  StatusPoll gone;
  gone.why = "GetOrchenzaMgrSts() raised TRANSIENT";
  m_board.polled(gone, m_t0 + std::chrono::seconds(4));
  EXPECT_EQ(m_out,
            "Regento does not answer: its status mailbox is not joined yet\n"
            "Regento answers\n"
            "mode = 0 (start-up: making the first shooting-plan list)\n"
            "completion = 25, 4294967295 (refused): request refused: Regento is in its error "
            "mode; posted before this console started\n"
            "mode = 1 (start-up: making the second shooting-plan list and the synthesis plan "
            "list)\n"
            "mode = 2 (ready)\n"
            "completion = 0, 4294967295 (done): start-up complete: the system is ready\n"
            "mode = 5 (changing the display)\n"
            "mode = 2 (ready)\n"
            "completion = 12, 4294967295 (done): display update done (map selected and/or "
            "crawler view made); 0.250 s after the display update request\n"
            "completion = 12, 4294967295 (done): display update done (map selected and/or "
            "crawler view made)\n"
            "mode = 7 (error: every request is refused until Regento is deactivated)\n"
            "completion = 11, 3 (failed): deletion of the synthesis plan list failed; 2.500 s "
            "after the plan-list delete request\n"
            "Regento does not answer: GetOrchenzaMgrSts() raised TRANSIENT\n");
}

// How `wait` ends for each kind of completion, and without one.
TEST(SessionWait, TheCompletionThatAnswersGivesTheExitStatus) {
  struct Row {
    uint32_t code;
    int status;
  };
  // One code for each way a completion can end the wait, with two for refusal, since a refusal
  // during start-up and one during another request share an exit status.
  const Row rows[] = {{14, kConsoleDone},
                      {15, kConsoleFailed},
                      {24, kConsoleRefused},
                      {23, kConsoleRefused},
                      {20, kConsoleUnknown}};
  // Mailboxes, board and session are made anew for each row, so an untaken key or an open request
  // cannot carry over into the next.
  for (const Row& row : rows) {
    KeyMailboxes keys;
    std::string out;
    StatusBoard board([&](const std::string& l) { out += l + "\n"; });
    ViewStore views;
    SessionLimits limits;
    // Far longer than the 20 ms the thread sleeps, so the wait ends by the completion and not by
    // the limit.
    limits.completion_wait = std::chrono::seconds(10);
    ConsoleSession session(keys, board, views, limits,
                           [&](const std::string& l) { out += l + "\n"; });
    // Reaches Regento before the request goes out. Otherwise the completion would come with the
    // first answering poll and count as one from before the console started.
    board.polled(reached(2), ConsoleClock::now());
    ConsoleCommand arrow = parseCommands({"arrow", "map", "up"}).commands.at(0);
    // kConsoleDone here says that the request was sent; how it ended is known only from the wait
    // that follows.
    ASSERT_EQ(session.run(arrow), kConsoleDone);
    std::thread regento([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      board.polled(completion(2, row.code), ConsoleClock::now());
    });
    // EXPECT and not ASSERT: an ASSERT would return before the join, and destroying a thread that
    // is still joinable ends the whole process.
    EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), row.status) << row.code;
    regento.join();
    // The answer was waited for: a second wait has nothing to wait for.
    EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kConsoleDone);
  }
}

TEST(SessionWait, NoCompletionWithinTheLimitIsNoAnswer) {
  KeyMailboxes keys;
  std::string out;
  StatusBoard board([&](const std::string& l) { out += l + "\n"; });
  ViewStore views;
  SessionLimits limits;
  // Short, so that the test runs into the limit quickly; 30 ms is printed as 0.03 s.
  limits.completion_wait = std::chrono::milliseconds(30);
  ConsoleSession session(keys, board, views, limits,
                         [&](const std::string& l) { out += l + "\n"; });
  board.polled(reached(2), ConsoleClock::now());
  // A completion left before the request is never its answer.
  board.polled(completion(2, 14), ConsoleClock::now());
  ASSERT_EQ(session.run(parseCommands({"zoom", "in"}).commands.at(0)), kConsoleDone);
  EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kConsoleNoAnswer);
  // The whole output is compared, which also shows that the wait adds a single line when it gives
  // up.
  EXPECT_EQ(out,
            "Regento answers\n"
            "mode = 2 (ready)\n"
            "completion = 14, 4294967295 (done): scroll done\n"
            "set zoom = 0, 1\n"
            "no completion within 0.03 s\n");
}

TEST(SessionWait, AStopEndsTheWait) {
  KeyMailboxes keys;
  StatusBoard board([](const std::string&) {});
  ViewStore views;
  ConsoleSession session(keys, board, views, SessionLimits(), [](const std::string&) {});
  bool stop = false;
  // The callback captures stop by reference, so the later assignment is seen without setting the
  // check again.
  board.setStopCheck([&] { return stop; });
  // Leaves a request open. With none open, wait would return kConsoleDone at once and the stop
  // check would not be tested.
  ASSERT_EQ(session.run(parseCommands({"zoom", "out"}).commands.at(0)), kConsoleDone);
  stop = true;
  EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kConsoleNoAnswer);
  // The first wait ended without an answer and the request stays open, so a second wait still
  // reports kConsoleNoAnswer. The stop also wins over a wait given its own argument.
  EXPECT_EQ(session.run(parseCommands({"wait", "60"}).commands.at(0)), kConsoleNoAnswer);
}

}  // namespace
}  // namespace tools
}  // namespace fv
