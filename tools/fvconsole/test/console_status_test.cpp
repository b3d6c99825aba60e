// The meanings the operator reads, and the print-out and waits that Regento's status
// polls drive.
#include "console_status.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "completion_codes.h"
#include "console_session.h"
#include "contract/regento_contract.h"

namespace fv {
namespace tools {
namespace {

// The console shows Regento's meaning of every code it posts, and no meaning for a code
// Regento never posts.
TEST(CompletionCodes, EachPostedCodeHasItsMeaningAndOthersNone) {
  // The codes come from the contract's own table, so a row added there is checked here without a
  // change to this test. Each code goes in as a plain number and is streamed, so a failure names
  // the row.
  for (const fv::contract::CompletionMeaning& row : fv::contract::kCompletionMeanings) {
    const uint32_t code = fv::contract::codeValue(row.code);
    const CompletionMeaning m = completionMeaning(code);
    EXPECT_EQ(m.code, code);
    EXPECT_EQ(m.outcome, row.outcome) << code;
    EXPECT_STREQ(m.text, row.text) << code;
  }
  // Code 20 is a gap among codes that do have meanings (17 and 25, for example), 26 lies just
  // above 25, and 4294967295 is the largest uint32_t. A lookup that took the code as an index into
  // the rows would go wrong at the gap.
  for (uint32_t code : {20u, 26u, 4294967295u}) {
    const CompletionMeaning m = completionMeaning(code);
    EXPECT_EQ(m.outcome, Outcome::kUnknown) << code;
    EXPECT_STREQ(m.text, "Regento posted a code of no known meaning") << code;
  }
}

// Each code's outcome follows from its kind: a request's pair is done then failed, the
// three refusals are refusals.
TEST(CompletionCodes, OutcomesFollowTheCodes) {
  using fv::contract::CompletionCode;
  // The outcomes are written out by hand instead of being read from the contract's table. The test
  // above would still pass if the table itself held a wrong outcome; this one would not, for the
  // codes listed.
  const struct {
    CompletionCode code;
    Outcome outcome;
  } rows[] = {
      {CompletionCode::kStartUpDone, Outcome::kDone},
      {CompletionCode::kStartUpFailed, Outcome::kFailed},
      {CompletionCode::kTilesMade, Outcome::kDone},
      {CompletionCode::kPreviewShowFailed, Outcome::kFailed},
      {CompletionCode::kSlideDone, Outcome::kDone},
      {CompletionCode::kSlideFailed, Outcome::kFailed},
      {CompletionCode::kRefusedStartingUp, Outcome::kRefused},
      {CompletionCode::kRefusedBusy, Outcome::kRefused},
      {CompletionCode::kRefusedErrorMode, Outcome::kRefused},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(completionMeaning(fv::contract::codeValue(row.code)).outcome, row.outcome)
        << fv::contract::codeValue(row.code);
  }
  // The count is pinned so that adding or removing a code fails here, which is the moment to
  // decide whether the rows above need one too.
  EXPECT_EQ(std::size(fv::contract::kCompletionMeanings), 25u);
}

// The detail is shown only when it means something (codes 10 and 11 carry the store's).
TEST(CompletionCodes, TheLineLeavesOutADetailThatMeansNone) {
  struct Row {
    Completion c;
    const char* after;
    const char* line;
  };
  // A detail of 0 is a real value and is printed ("10, 0"); kNoDetail is what leaves it out. The
  // last member marks a completion from before the console started, and a text in `after` is
  // joined on with a semicolon, as in the row for code 17.
  const Row rows[] = {
      {{1, 8, kNoDetail, false}, "", "completion = 8 (done): the tile set was made"},
      {{1, 10, 3, false}, "", "completion = 10, 3 (done): the synthesis plan list was deleted"},
      {{1, 10, 0, false}, "", "completion = 10, 0 (done): the synthesis plan list was deleted"},
      {{1, 17, kNoDetail, false},
       "0.250 s after the zoom request",
       "completion = 17 (failed): the map could not be zoomed: there is no tile set at that "
       "zoom level; 0.250 s after the zoom request"},
      {{1, 25, kNoDetail, true},
       "",
       "completion = 25 (refused): the request was refused: Regento is in its error mode; "
       "posted before this console started"},
  };
  for (const Row& row : rows) EXPECT_EQ(StatusBoard::completionLine(row.c, row.after), row.line);
}

TEST(CompletionCodes, EachModeHasItsMeaning) {
  // The index of a row is its mode number, so the order must stay as it is. The ninth row, index
  // 8, stands for a number past the last known mode. Mode 7 is asked for without a recovery
  // setting here, so its text can give no time.
  const char* const rows[] = {
      "start-up: making the first shooting-plan list",
      "start-up: making the second shooting-plan list and the synthesis plan list",
      "ready",
      "registering additional data",
      "generating tiles",
      "changing the display",
      "deleting a synthesis plan list",
      "error: every request is refused; the start-up runs again by itself shortly",
      "unknown mode",
  };
  for (uint32_t mode = 0; mode < 9; ++mode) EXPECT_EQ(modeMeaning(mode), rows[mode]) << mode;
}

// Mode 7 says when Regento starts up again, from the same key Regento reads.
TEST(CompletionCodes, TheErrorModeSaysWhenTheStartUpRunsAgain) {
  struct Row {
    const char* value;  // of regento.error_recovery_ms; nullptr: no key
    const char* meaning;
  };
  // Milliseconds are shown as seconds without trailing zeros: 3000 gives "3 s", 2500 gives "2.5 s"
  // and 400 gives "0.4 s". Blanks around the number are accepted. Zero means no restart by itself,
  // while a missing, unreadable or negative value falls back to "shortly", which promises no time.
  const Row rows[] = {
      {"3000", "error: every request is refused; the start-up runs again by itself in 3 s"},
      {" 2500 ", "error: every request is refused; the start-up runs again by itself in 2.5 s"},
      {"400", "error: every request is refused; the start-up runs again by itself in 0.4 s"},
      {"0",
       "error: every request is refused; only deactivating and activating Regento starts it "
       "up again"},
      {nullptr, "error: every request is refused; the start-up runs again by itself shortly"},
      {"soon", "error: every request is refused; the start-up runs again by itself shortly"},
      {"-1", "error: every request is refused; the start-up runs again by itself shortly"},
  };
  for (const Row& row : rows) {
    coil::Properties config;
    // The property is set only when the row has a value, so the nullptr row tests a key that is
    // absent, not one that is empty.
    if (row.value) config.setProperty("regento.error_recovery_ms", row.value);
    EXPECT_EQ(modeMeaning(7, errorRecoveryOf(config)), row.meaning)
        << (row.value ? row.value : "no key");
  }
}

// A poll that Regento answered with its mode and no completion; the other fields keep their
// defaults.
StatusPoll reached(uint32_t mode) {
  StatusPoll p;
  p.reached = true;
  p.mode = mode;
  return p;
}

// The default detail is the largest uint32_t, which the board prints as no detail at all: code 12
// gives "completion = 12", while code 11 with detail 3 gives "completion = 11, 3".
StatusPoll completion(uint32_t mode, uint32_t code, uint32_t detail = 4294967295u) {
  StatusPoll p = reached(mode);
  p.has_completion = true;
  p.code = code;
  p.detail = detail;
  return p;
}

// Collects the board's lines in one string, so a test can compare the whole transcript, order
// included. The tests pass times counted from m_t0 to the board instead of sleeping, which makes
// the printed durations exact.
class Board : public ::testing::Test {
 protected:
  Board() : m_board([this](const std::string& l) { m_out += l + "\n"; }) {}
  const ConsoleClock::time_point m_t0 = ConsoleClock::now();
  std::string m_out;
  // Declared after m_out because its callback appends to that string: members are built in order
  // and destroyed in reverse, so the string outlives the board.
  StatusBoard m_board;
};

TEST_F(Board, ModeChangesAndCompletionsArePrintedOnceEachWithTheTimeTaken) {
  StatusPoll absent;
  absent.why = "its status mailbox is not joined yet";
  m_board.polled(absent, m_t0);
  // The same reason a second time adds nothing to the transcript.
  m_board.polled(absent, m_t0);
  // The first poll that is answered decides what counts as old: a completion already there is
  // marked as posted before the console started. The unanswered polls above do not use up that
  // chance. This one poll prints three lines: the answer, the mode and the completion.
  m_board.polled(completion(0, 25), m_t0);  // left from before the console started
  m_board.polled(reached(1), m_t0);
  m_board.polled(completion(2, 0), m_t0);
  m_board.polled(reached(2), m_t0);
  // The request starts the clock for its answer. The mode change at 40 ms does not stop it; the
  // completion at 250 ms does, giving "0.250 s after the display update request".
  m_board.requestSent(KeyKind::kDisplayUpdate, m_t0);
  m_board.polled(reached(5), m_t0 + std::chrono::milliseconds(40));
  m_board.polled(completion(2, 12), m_t0 + std::chrono::milliseconds(250));
  // The same code again is a new completion and gets its own line, but the request was already
  // answered by the one before, so no time is added.
  m_board.polled(completion(2, 12), m_t0 + std::chrono::milliseconds(300));
  m_board.requestSent(KeyKind::kPlanListDelete, m_t0 + std::chrono::seconds(1));
  // Sent at 1 s and answered at 3.5 s, hence "2.500 s". The mode line comes before the completion
  // line, although both arrive in the same poll.
  m_board.polled(completion(7, 11, 3), m_t0 + std::chrono::milliseconds(3500));
  StatusPoll gone;
  gone.why = "GetOrchenzaMgrSts() raised TRANSIENT";
  m_board.polled(gone, m_t0 + std::chrono::seconds(4));
  EXPECT_EQ(m_out,
            "Regento does not answer: its status mailbox is not joined yet\n"
            "Regento answers\n"
            "mode = 0 (start-up: making the first shooting-plan list)\n"
            "completion = 25 (refused): the request was refused: Regento is in its error "
            "mode; posted before this console started\n"
            "mode = 1 (start-up: making the second shooting-plan list and the synthesis plan "
            "list)\n"
            "mode = 2 (ready)\n"
            "completion = 0 (done): the start-up is complete: the system is ready for requests\n"
            "mode = 5 (changing the display)\n"
            "mode = 2 (ready)\n"
            "completion = 12 (done): the display was updated: the map is shown and/or the "
            "crawler view made; 0.250 s after the display update request\n"
            "completion = 12 (done): the display was updated: the map is shown and/or the "
            "crawler view made\n"
            "mode = 7 (error: every request is refused; the start-up runs again by itself "
            "shortly)\n"
            "completion = 11, 3 (failed): the synthesis plan list could not be deleted; 2.500 s "
            "after the plan-list delete request\n"
            "Regento does not answer: GetOrchenzaMgrSts() raised TRANSIENT\n");
}

// Differs from reached(0) in the flag alone, so the flag is what tells a stopped Regento from one
// starting up.
StatusPoll stopped() {
  StatusPoll p = reached(0);
  p.stopped = true;
  return p;
}

// A deactivated Regento reads mode 0 like a start-up; the console says it is stopped, and
// says the start-up once it is activated again.
TEST_F(Board, AStoppedRegentoIsShownAsStoppedAndItsNextStartUpAsAStartUp) {
  m_board.polled(reached(2), m_t0);
  m_board.polled(stopped(), m_t0);
  m_board.polled(stopped(), m_t0);
  EXPECT_EQ(m_board.standing(m_t0), std::string(kStoppedMeaning));
  // The mode number is still 0, yet leaving the stopped state must count as a change. A board that
  // compared mode numbers alone would never announce this start-up. The second poll then adds
  // nothing.
  m_board.polled(reached(0), m_t0);
  m_board.polled(reached(0), m_t0);
  EXPECT_EQ(m_out,
            "Regento answers\n"
            "mode = 2 (ready)\n"
            "Regento is stopped (deactivated): requests wait in their mailboxes until it is "
            "activated again\n"
            "mode = 0 (start-up: making the first shooting-plan list)\n");
}

// What `status` says of Regento: a row per standing.
TEST_F(Board, TheStandingSaysWhetherRegentoIsThereAndWhatItsModeMeans) {
  ErrorRecovery recovery;
  recovery.kind = ErrorRecovery::Kind::kAfter;
  recovery.after = std::chrono::milliseconds(3000);
  // The delay is given before mode 7 is seen, so both the printed line and the standing can name
  // the 3 s.
  m_board.setErrorRecovery(recovery);
  EXPECT_EQ(m_board.standing(m_t0), "Regento has not answered yet");
  StatusPoll absent;
  absent.why = "its status mailbox is not joined yet";
  m_board.polled(absent, m_t0);
  EXPECT_EQ(m_board.standing(m_t0),
            "Regento has not answered yet: its status mailbox is not joined yet");
  m_board.polled(reached(2), m_t0);
  EXPECT_EQ(m_board.standing(m_t0), "mode = 2 (ready)");
  m_board.polled(reached(7), m_t0);
  const char* const error = "mode = 7 (error: every request is refused; the start-up runs again ";
  EXPECT_EQ(m_board.standing(m_t0), std::string(error) + "by itself in 3 s)");
  // The standing counts down from the moment mode 7 was first seen: 3000 ms less 1800 ms leaves
  // "1.2 s". Once the full 3000 ms have passed it says "shortly" instead of "0 s".
  EXPECT_EQ(m_board.standing(m_t0 + std::chrono::milliseconds(1800)),
            std::string(error) + "by itself in 1.2 s)");
  EXPECT_EQ(m_board.standing(m_t0 + std::chrono::milliseconds(3000)),
            std::string(error) + "by itself shortly)");
  StatusPoll gone;
  gone.why = "GetOrchenzaMgrSts() raised TRANSIENT";
  // Losing Regento does not erase its last mode. At 4 s the 3 s delay is over, so the remembered
  // mode 7 reads "shortly".
  m_board.polled(gone, m_t0 + std::chrono::seconds(4));
  EXPECT_EQ(m_board.standing(m_t0 + std::chrono::seconds(4)),
            "Regento is lost: it does not answer (GetOrchenzaMgrSts() raised TRANSIENT); it last "
            "showed mode = 7 (error: every request is refused; the start-up runs again by itself "
            "shortly)");
  // The printed line is made once, when the mode changes, so it keeps the full 3 s whatever the
  // standing said later.
  EXPECT_NE(m_out.find("mode = 7 (error: every request is refused; the start-up runs again by "
                       "itself in 3 s)\n"),
            std::string::npos)
      << m_out;
}

// A live crawler view at 5 images a second: one line while nothing changes, a line for a
// new size at once, and a moving crawler said at most once a second.
TEST(ViewPrintOut, ALiveViewPrintsALineOnlyWhenWhatItSaysChanges) {
  ViewStore views;
  ViewLines lines;
  std::vector<std::string> out;
  // Time is computed from the frame number, so the many seconds of frames below take no real time.
  const auto t0 = ViewLines::Clock::time_point() + std::chrono::hours(1);
  auto frame = std::chrono::milliseconds(200);
  const std::vector<uint8_t> small(4 * 3 * 3), large(8 * 6 * 3);
  std::string why;
  // The image and position are stored before the line is asked for, since the line is made from
  // what the store holds. The second call, due(), fetches a line held back until its second had
  // passed. A failed ASSERT here leaves the lambda, not the test.
  auto arrive = [&](int i, const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, double lat) {
    ASSERT_TRUE(views.keepImage(ViewKind::kCrawler, w, h, pixels.data(), pixels.size(), why));
    views.keepCrawlerPosition(Position{lat, 140.1});
    const auto now = t0 + i * frame;
    if (auto line = lines.arrived(ViewKind::kCrawler, views, now)) out.push_back(*line);
    if (auto line = lines.due(now)) out.push_back(*line);
  };
  int i = 0;
  for (; i < 50; ++i) arrive(i, small, 4, 3, 36.07);  // ten seconds, nothing changes
  ASSERT_EQ(out, std::vector<std::string>{"crawler view = 4 x 3, position 36.07, 140.1"});
  arrive(i++, large, 8, 6, 36.07);
  EXPECT_EQ(out.back(), "crawler view = 8 x 6, position 36.07, 140.1");
  // Moving every frame for two seconds: a line a second, each the latest position.
  for (int k = 1; k <= 10; ++k, ++i) arrive(i, large, 8, 6, 36.07 + k * 0.001);
  // Stopped: the last position is said once its second has passed, then nothing.
  for (int k = 0; k < 20; ++k, ++i) arrive(i, large, 8, 6, 36.08);
  // The new size is said at frame 50, at 10.0 s. Movement starts at 10.2 s, so the next line is
  // due at 11.0 s, frame 55, where k is 5 and the latitude 36.075. The one after falls at 12.0 s,
  // frame 60, with 36.08. The 20 still frames that follow add none.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "crawler view = 4 x 3, position 36.07, 140.1",
                     "crawler view = 8 x 6, position 36.07, 140.1",
                     "crawler view = 8 x 6, position 36.075, 140.1",
                     "crawler view = 8 x 6, position 36.08, 140.1",
                 }));
  // The map's line comes whenever its image or corners change, and only then.
  ViewLines map_lines;
  // The map calls below all use the same time t0, so the line for the moved corner shows that map
  // changes are not held to one a second as the crawler's position is.
  ASSERT_TRUE(views.keepImage(ViewKind::kMap, 4, 3, small.data(), small.size(), why));
  views.keepMapStart(Position{36.07, 140.1});
  views.keepMapEnd(Position{36.06, 140.11});
  EXPECT_EQ(map_lines.arrived(ViewKind::kMap, views, t0),
            "map image = 4 x 3, corners 36.07, 140.1 to 36.06, 140.11");
  EXPECT_EQ(map_lines.arrived(ViewKind::kMap, views, t0), std::nullopt);
  views.keepMapEnd(Position{36.05, 140.11});
  EXPECT_EQ(map_lines.arrived(ViewKind::kMap, views, t0),
            "map image = 4 x 3, corners 36.07, 140.1 to 36.05, 140.11");
}

// How `wait` ends for each kind of completion, and without one.
// The store keeps one copy of each image and its readers share it: every reader sees the
// same pixels at the same address, and a reader still holding an image keeps it whole
// when a newer one replaces it in the store.
TEST(ViewStoreImages, ReadersShareTheKeptImageAndKeepItPastItsReplacement) {
  ViewStore views;
  EXPECT_EQ(views.image(ViewKind::kMap), nullptr);
  // Two rows of three pixels at three bytes each, 18 bytes in all; the call below takes the width
  // first, then the height.
  const std::vector<uint8_t> first(2 * 3 * 3, 7);
  std::string why;
  ASSERT_TRUE(views.keepImage(ViewKind::kMap, 3, 2, first.data(), first.size(), why));
  const std::shared_ptr<const ViewImage> a = views.image(ViewKind::kMap);
  const std::shared_ptr<const ViewImage> b = views.image(ViewKind::kMap);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->bgr.data(), b->bgr.data());
  EXPECT_NE(a->bgr.data(), first.data()) << "the port's buffer is not kept";
  EXPECT_EQ(views.image(ViewKind::kCrawler), nullptr);

  const std::vector<uint8_t> second(1 * 1 * 3, 9);
  // Replacing must put a new object in the store and not write into the old one. Otherwise the
  // holder of `a` would see its 3 x 2 picture turn into this 1 x 1 one.
  ASSERT_TRUE(views.keepImage(ViewKind::kMap, 1, 1, second.data(), second.size(), why));
  EXPECT_EQ(views.image(ViewKind::kMap)->width, 1u);
  EXPECT_EQ(a->width, 3u);
  EXPECT_EQ(a->bgr, first);
}

TEST(SessionWait, TheCompletionThatAnswersGivesTheExitStatus) {
  struct Row {
    uint32_t code;
    int status;
  };
  // The exit status follows the outcome of the code: done, failed or refused. Code 20 has no known
  // meaning and so ends the wait as broken.
  const Row rows[] = {{14, kExitDone},
                      {15, kExitFailed},
                      {24, kExitRefused},
                      {23, kExitRefused},
                      {20, kExitBroken}};
  // Everything is built anew for each row, so no request or completion from one row can reach the
  // next.
  for (const Row& row : rows) {
    KeyMailboxes keys;
    std::string out;
    StatusBoard board([&](const std::string& l) { out += l + "\n"; });
    ViewStore views;
    SessionLimits limits;
    limits.completion_wait = std::chrono::seconds(10);
    ConsoleSession session(keys, board, views, limits,
                           [&](const std::string& l) { out += l + "\n"; });
    // An answer without a completion has to come first; otherwise the completion posted by the
    // thread would count as left from before the console started.
    board.polled(reached(2), ConsoleClock::now());
    ConsoleCommand arrow = parseCommands({"arrow", "map", "up"}).commands.at(0);
    // Running the request returns kExitDone once it is sent, which says nothing yet of how Regento
    // carries it out. That is what `wait` reports.
    ASSERT_EQ(session.run(arrow), kExitDone);
    // The thread plays Regento. Its 20 ms pause lets the main thread get into the wait first, and
    // is far below the 10 s limit.
    std::thread regento([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      board.polled(completion(2, row.code), ConsoleClock::now());
    });
    EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), row.status) << row.code;
    // The thread uses this row's board by reference, so it must end before the board goes out of
    // scope; destroying a thread not yet joined would also terminate the program.
    regento.join();
    // The answer was waited for: a second wait has nothing to wait for.
    EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kExitDone);
  }
}

TEST(SessionWait, NoCompletionWithinTheLimitIsNoAnswer) {
  KeyMailboxes keys;
  std::string out;
  StatusBoard board([&](const std::string& l) { out += l + "\n"; });
  ViewStore views;
  SessionLimits limits;
  limits.completion_wait = std::chrono::milliseconds(30);
  ConsoleSession session(keys, board, views, limits,
                         [&](const std::string& l) { out += l + "\n"; });
  // This poll makes the completion that follows a new one, so its line lacks the "posted before
  // this console started" ending and the test turns on its coming before the request.
  board.polled(reached(2), ConsoleClock::now());
  // A completion left before the request is never its answer.
  board.polled(completion(2, 14), ConsoleClock::now());
  ASSERT_EQ(session.run(parseCommands({"zoom", "in"}).commands.at(0)), kExitDone);
  EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kExitTimeOut);
  // Board and session write to the same string, so the order of their lines is checked as well.
  // The limit of 30 ms is printed as "0.03 s".
  EXPECT_EQ(out,
            "Regento answers\n"
            "mode = 2 (ready)\n"
            "completion = 14 (done): the map was scrolled\n"
            "set zoom = 0, 1\n"
            "no completion within 0.03 s\n");
}

TEST(SessionWait, AStopEndsTheWait) {
  KeyMailboxes keys;
  StatusBoard board([](const std::string&) {});
  ViewStore views;
  ConsoleSession session(keys, board, views, SessionLimits(), [](const std::string&) {});
  bool stop = false;
  // The check reads the flag by reference, so setting it later takes effect without another call
  // to the board.
  board.setStopCheck([&] { return stop; });
  ASSERT_EQ(session.run(parseCommands({"zoom", "out"}).commands.at(0)), kExitDone);
  // Set after the request is sent, because with no request outstanding a wait returns kExitDone at
  // once and the stop would go untested.
  stop = true;
  EXPECT_EQ(session.run(parseCommands({"wait"}).commands.at(0)), kExitTimeOut);
  // A wait with its own limit of 60 is ended by the stop too. It also shows that the stopped wait
  // before it left the request unanswered, or this one would give kExitDone.
  EXPECT_EQ(session.run(parseCommands({"wait", "60"}).commands.at(0)), kExitTimeOut);
}

}  // namespace
}  // namespace tools
}  // namespace fv
