// The operator's command lines: what each sets in the key mailboxes, or why it is
// refused with nothing set.
#include "console_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console_session.h"
#include "contract/regento_contract.h"

namespace fv {
namespace tools {
namespace {

// The mailboxes that hold something other than their empty value, one "name=values"
// each, in the order Regento polls them.
std::string held(const KeyMailboxes& k) {
  // Collects one part for each mailbox in use. Comparing with a default-built key matters because
  // the empty values are not all zero.
  std::vector<std::string> parts;
  if (!k.registerText().empty()) parts.push_back("register=" + k.registerText());
  if (!(k.tile() == TileKey())) {
    const TileKey t = k.tile();
    char text[160];
    // %g drops trailing zeros, so 60.0 reads "60" as in the table. Four whole numbers of up to 10
    // digits, four reals of up to 13 characters, 7 commas and "tile=" make at most 104 characters,
    // which fits.
    std::snprintf(text, sizeof(text), "tile=%u,%u,%u,%g,%g,%g,%g,%u", t.operation, t.robot_kind,
                  t.plan_no, t.north, t.west, t.south, t.east, t.zoom_level);
    parts.push_back(text);
  }
  // The clearing request 0, 0, 0 differs from the empty 0, 3, 0 and is therefore listed as held.
  if (!(k.display() == DisplayKey())) {
    parts.push_back("display=" + std::to_string(k.display().map_no) + "," +
                    std::to_string(k.display().view_source) + "," +
                    std::to_string(k.display().view_key));
  }
  if (k.planListNo() != 0) parts.push_back("plan=" + std::to_string(k.planListNo()));
  if (!(k.arrow() == PairKey())) {
    parts.push_back("arrow=" + std::to_string(k.arrow().first) + "," +
                    std::to_string(k.arrow().second));
  }
  if (!(k.zoom() == PairKey())) {
    parts.push_back("zoom=" + std::to_string(k.zoom().first) + "," +
                    std::to_string(k.zoom().second));
  }
  // The second number is the map kind, so a change to standard gives "map=0,1", while aerial as
  // the start value gives nothing.
  if (!(k.mapChange() == PairKey())) {
    parts.push_back("map=" + std::to_string(k.mapChange().first) + "," +
                    std::to_string(k.mapChange().second));
  }
  std::string all;
  // Puts one space between parts and none in front of the first, so no held mailbox gives an empty
  // text.
  for (const std::string& p : parts) all += (all.empty() ? "" : " ") + p;
  return all;
}

// One command line and its whole outcome. A row with a refusal expects no mailbox to be held.
struct Row {
  const char* line;
  const char* held;     // the mailboxes afterwards ("" none)
  const char* refusal;  // of the parse, "" when taken
};

// Words and their numbers are tried side by side, with values just inside and just outside each
// range, such as zoom levels 21 and 22. An edge of -0 counts as 0 and is refused. "wait 0" is
// refused for its range, but in "wait soon" the second word is no number, so it is read as the
// next command. In the row with three commands the display part comes first, because the result
// follows the polling order and not the order typed.
const Row kRows[] = {
    {"register plan-A", "register=plan-A", ""},
    {"register \"two words\"", "register=two words", ""},
    {"register \"\"", "", "register: wants a text that is not empty: an empty one is no request"},
    {"register", "", "register: wants a text"},
    {"make-tiles 1 1 1 35.5 139.5 60 1.5 21", "tile=1,1,1,35.5,139.5,60,1.5,21", ""},
    {"make-tiles 3 2 4294967295 -1 2 3 4 0", "tile=3,2,4294967295,-1,2,3,4,0", ""},
    {"make-tiles make 1 1 35.5 139.5 60 1.5 21", "tile=1,1,1,35.5,139.5,60,1.5,21", ""},
    {"make-tiles preview 1 1 1 1 1 1 18", "tile=2,1,1,1,1,1,1,18", ""},
    {"make-tiles 1 1 1 35.5 139.5 60 1.5 22", "",
     "make-tiles: ZOOM (the zoom level) must be at most 21"},
    {"make-tiles 0 0 0 0 0 0 0 18", "",
     "make-tiles: WHAT \"0\" is not make, preview or close (or 1 to 3)"},
    {"make-tiles 4 1 1 1 1 1 1 18", "",
     "make-tiles: WHAT \"4\" is not make, preview or close (or 1 to 3)"},
    {"make-tiles 1 0 1 1 1 1 1 18", "", "make-tiles: ROBOT (the robot kind) must be 1, 2 or 3"},
    {"make-tiles 1 1 0 1 1 1 1 18", "", "make-tiles: PLAN (the shooting plan) must not be 0"},
    {"make-tiles 1 1 1 1 0.0 1 1 18", "",
     "make-tiles: WEST (an edge of the area, in degrees) must not be 0"},
    {"make-tiles 1 1 1 1 1 1 -0 18", "",
     "make-tiles: EAST (an edge of the area, in degrees) must not be 0"},
    {"make-tiles 1 1 1 nan 1 1 1 18", "", "make-tiles: NORTH \"nan\" is not a finite number"},
    {"make-tiles 1 1 -1 1 1 1 1 18", "",
     "make-tiles: PLAN \"-1\" is not a whole number from 0 to 4294967295"},
    {"make-tiles 1 1 1 1 1 1", "", "make-tiles: wants EAST"},
    {"display 5 0 0", "display=5,0,0", ""},
    {"display 0 live 0", "display=0,1,0", ""},
    {"display 2 stored 7", "display=2,2,7", ""},
    {"display 0 0 0", "display=0,0,0", ""},
    {"display 5 2 0", "", "display: a stored view wants a KEY not 0"},
    {"display 0 1 4", "", "display: KEY must be 0 unless SOURCE is stored"},
    {"display 0 3 0", "", "display: SOURCE \"3\" is not none, live or stored (or 0 to 2)"},
    {"delete-plan-list 3", "plan=3", ""},
    {"delete-plan-list 0", "", "delete-plan-list: NO must not be 0: 0 is no request"},
    {"arrow map up", "arrow=0,1", ""},
    {"arrow map right", "arrow=0,4", ""},
    {"arrow 0 3", "arrow=0,3", ""},
    {"arrow view 2", "arrow=1,2", ""},
    {"arrow 1 1", "arrow=1,1", ""},
    {"arrow view 3", "", "arrow: DIRECTION \"3\" is not 1 or 2"},
    {"arrow 1 4", "", "arrow: DIRECTION \"4\" is not 1 or 2"},
    {"arrow 2 1", "", "arrow: the view \"2\" is not map or view (or 0 to 1)"},
    {"arrow map 0", "", "arrow: DIRECTION \"0\" is not up, down, left or right (or 1 to 4)"},
    {"arrow map 5", "", "arrow: DIRECTION \"5\" is not up, down, left or right (or 1 to 4)"},
    {"zoom in", "zoom=0,1", ""},
    {"zoom 2", "zoom=0,2", ""},
    {"zoom 3", "", "zoom: DIRECTION \"3\" is not in or out (or 1 to 2)"},
    {"map-change standard", "map=0,1", ""},
    {"map-change 1", "map=0,1", ""},
    {"map-change 2", "", "map-change: KIND \"2\" is not aerial or standard (or 0 to 1)"},
    {"arrow map up zoom in display 1 0 0", "display=1,0,0 arrow=0,1 zoom=0,1", ""},
    // One bad command and nothing of the line is set.
    {"arrow map up zoom 5", "", "zoom: DIRECTION \"5\" is not in or out (or 1 to 2)"},
    {"frobnicate 1", "", "unknown command \"frobnicate\" (see help)"},
    {"wait 0", "", "wait: SECONDS must be above 0 and at most 86400"},
    {"wait -2", "", "wait: SECONDS must be above 0 and at most 86400"},
    {"wait soon", "", "unknown command \"soon\" (see help)"},
    {"save map", "", "save: wants a FILE"},
    {"save both x.png", "", "save: what \"both\" is not map or view (or 0 to 1)"},
};

// Takes each row through the full path: split into words, parse, run, then look into the
// mailboxes. The line itself is added to every message, because all rows share these checks.
TEST(ConsoleCommands, EachLineSetsItsMailboxesOrIsRefusedWithNothingSet) {
  for (const Row& row : kRows) {
    std::vector<std::string> words;
    std::string error;
    // Every row has its quotes closed, so a failure here is one of splitting and not of the
    // command under test.
    ASSERT_TRUE(splitCommandLine(row.line, words, error)) << row.line;
    const ParsedCommands parsed = parseCommands(words);
    EXPECT_EQ(parsed.refusal, row.refusal) << row.line;

    // New mailboxes for each row. Left-over contents would make a later row fail as a repeated
    // text or as a request not yet taken.
    KeyMailboxes keys;
    StatusBoard board([](const std::string&) {});
    ViewStore views;
    SessionLimits limits;
    // Nobody takes requests in this test, so waiting for a take could only cost time. The commands
    // within one row use different mailboxes and never have to wait for each other.
    limits.take_wait = std::chrono::milliseconds(0);
    ConsoleSession session(keys, board, views, limits, [](const std::string&) {});
    // For "arrow map up zoom 5" the parse must return no command at all. If it passed on the valid
    // arrow, this loop would set it and the check below would find "arrow=0,1".
    for (const ConsoleCommand& c : parsed.commands) {
      EXPECT_EQ(session.run(c), kExitDone) << row.line;
    }
    EXPECT_EQ(held(keys), row.held) << row.line;
  }
}

// The console refuses exactly the tile requests Regento drops with its error line, over
// the same values. Zoom levels below 18 and NaN edges pass both: the tile component
// refuses them with its own line. (The command line never hands a NaN on: it reads reals
// as finite numbers first.)
TEST(ConsoleCommands, TileRequestsAreRefusedExactlyWhenRegentoRefusesThem) {
  // Comparisons with NaN are false, so a test for "equal to 0" does not catch it. The rows with it
  // make sure both sides treat it alike.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fields run in the order operation, robot kind, plan, north, west, south, east and zoom level.
  // The rows below the first six each break one rule, except the last, which is the empty request.
  const TileKey rows[] = {
      {1, 1, 1, 35.5, 139.5, 60, 1.5, 21}, {2, 3, 7, -1, 2, 3, 4, 18},
      {3, 2, 4294967295u, 1, 1, 1, 1, 0},  {1, 1, 1, 1, 1, 1, 1, 5},
      {1, 1, 1, nan, 1, 1, 1, 18},         {1, 1, 1, 1, 1, 1, nan, 18},
      {0, 1, 1, 1, 1, 1, 1, 18},           {4, 1, 1, 1, 1, 1, 1, 18},
      {1, 0, 1, 1, 1, 1, 1, 18},           {1, 4, 1, 1, 1, 1, 1, 18},
      {1, 1, 0, 1, 1, 1, 1, 18},           {1, 1, 1, 0.0, 1, 1, 1, 18},
      {1, 1, 1, 1, 1, -0.0, 1, 18},        {1, 1, 1, 1, 1, 1, 0.0, 18},
      {1, 1, 1, 1, 1, 1, 1, 22},           {1, 1, 1, 1, 1, 1, 1, 4294967295u},
      {0, 0, 0, 0, 0, 0, 0, 18},
  };
  for (const TileKey& k : rows) {
    // The expected verdict is asked from the contract and not written in the table, so a rule
    // changed on one side only makes a row fail.
    const bool regento_takes = fv::contract::isValidTileRequest(k);
    const std::optional<std::string> refusal = tileRequestRefusal(k);
    // The two functions answer in opposite senses: an empty refusal means taken. Hence the
    // negation.
    EXPECT_EQ(!refusal.has_value(), regento_takes)
        << k.operation << " " << k.robot_kind << " " << k.plan_no << " " << k.north << " " << k.west
        << " " << k.south << " " << k.east << " " << k.zoom_level << ": "
        << refusal.value_or("taken");
  }
  // The agreement above says nothing about the wording, so two texts are checked by themselves.
  // They lack the "make-tiles: " prefix seen in the table of command lines.
  EXPECT_EQ(tileRequestRefusal({1, 1, 1, 1, 1, 1, 1, 22}),
            std::optional<std::string>("ZOOM (the zoom level) must be at most 21"));
  // On the command line a WHAT of 4 gives a different text, because the word is refused before a
  // tile request is checked. This text is reached only by calling the function directly.
  EXPECT_EQ(tileRequestRefusal({4, 1, 1, 1, 1, 1, 1, 18}),
            std::optional<std::string>("WHAT (the request kind) must be 1, 2 or 3"));
}

// The words are passed in directly, without splitting a line. 76 is the last length taken, and the
// refusal names both the actual length and the limit.
TEST(ConsoleCommands, RegisterTextsOf76BytesAreTakenAnd77Refused) {
  const ParsedCommands taken = parseCommands({"register", std::string(76, 'x')});
  // Stops here when the parse was refused, since the next line reads the first command.
  ASSERT_EQ(taken.commands.size(), 1u);
  EXPECT_EQ(taken.commands[0].text, std::string(76, 'x'));
  EXPECT_EQ(parseCommands({"register", std::string(77, 'x')}).refusal,
            "register: text of 77 bytes: Regento takes at most 76");
}

// Four words make three commands. The first "wait" is followed by another word, so it waits for a
// completion, and the second takes the 2.5 as its seconds.
TEST(ConsoleCommands, WaitTakesSecondsOnlyWhenANumberFollows) {
  const ParsedCommands parsed = parseCommands({"wait", "wait", "2.5", "status"});
  ASSERT_EQ(parsed.commands.size(), 3u);
  EXPECT_EQ(parsed.commands[0].kind, CommandKind::kWaitCompletion);
  EXPECT_EQ(parsed.commands[1].kind, CommandKind::kWaitSeconds);
  // 2.5 has an exact binary form, so comparing for equality holds.
  EXPECT_EQ(parsed.commands[1].seconds, 2.5);
  EXPECT_EQ(parsed.commands[2].kind, CommandKind::kStatus);
}

// The words read before the open quote are dropped too, so "register" cannot be run without its
// text.
TEST(ConsoleCommands, AQuoteLeftOpenIsRefused) {
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(splitCommandLine("register \"no end", words, error));
  EXPECT_EQ(error, "a \" is not closed");
  EXPECT_TRUE(words.empty());
}

// What the session refuses that only the mailboxes' contents can tell.
class SessionRequests : public ::testing::Test {
 protected:
  // Both waits are cut to 20 ms. No other thread takes a request or posts a completion here, so a
  // wait that is not met runs to its end. What the board would print is dropped.
  SessionRequests() : m_board([](const std::string&) {}) {
    m_limits.take_wait = std::chrono::milliseconds(20);
    m_limits.completion_wait = std::chrono::milliseconds(20);
  }
  // Runs one operator line and returns the code of its last command. Each call builds a new
  // session, so whatever one line remembers of an earlier one has to be in the shared mailboxes,
  // board and views.
  int run(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    splitCommandLine(line, words, error);
    const ParsedCommands parsed = parseCommands(words);
    // The lines used with this helper must all parse. The refusals under test come later, from the
    // session, and show in the code and the output.
    EXPECT_EQ(parsed.refusal, "") << line;
    ConsoleSession session(m_keys, m_board, m_views, m_limits,
                           [this](const std::string& l) { m_out += l + "\n"; });
    int code = kExitDone;
    for (const ConsoleCommand& c : parsed.commands) code = session.run(c);
    return code;
  }
  KeyMailboxes m_keys;
  StatusBoard m_board;
  ViewStore m_views;
  SessionLimits m_limits;
  // Collects the sessions' lines over all runs of a test, so one comparison covers the whole
  // sequence.
  std::string m_out;
};

// The repeated text is refused as bad use at once, not as a time-out. "plan-B" then replaces
// "plan-A" although nothing emptied the mailbox in between: a register text does not wait for a
// take.
TEST_F(SessionRequests, TheSameRegisterTextAgainIsNoRequestAndRefused) {
  EXPECT_EQ(run("register plan-A"), kExitDone);
  EXPECT_EQ(run("register plan-A"), kExitBadUse);
  EXPECT_EQ(m_out,
            "set register = \"plan-A\"\n"
            "refused: \"plan-A\" was the last text sent; Regento registers a text once, so send "
            "another\n");
  EXPECT_EQ(run("register plan-B"), kExitDone);
  EXPECT_EQ(m_keys.registerText(), "plan-B");
}

// New mailboxes start with kind 0, the aerial map, so asking for aerial is refused before anything
// was sent. After the change the mailbox keeps 0, 1, and that value makes the second "standard" a
// repeat.
TEST_F(SessionRequests, TheMapKindAlreadyShownIsRefused) {
  EXPECT_EQ(run("map-change aerial"), kExitBadUse);
  EXPECT_EQ(run("map-change standard"), kExitDone);
  EXPECT_EQ(run("map-change standard"), kExitBadUse);
  EXPECT_EQ(m_out,
            "refused: the aerial map is already shown; Regento changes only to the other kind\n"
            "set map change = 0, 1\n"
            "refused: the standard map is already shown; Regento changes only to the other kind\n");
}

// The start value is placed in the mailbox as 0, 1, the same pair a change to standard would set.
// It must not count as a waiting request, since no one asked for it.
TEST_F(SessionRequests, AMapKindStartValueOfOneMakesAerialTheChange) {
  KeyMailboxes keys(1);
  EXPECT_EQ(keys.mapChange().second, 1u);
  EXPECT_FALSE(keys.holdsUntaken(KeyKind::kMapChange));
}

// The second arrow waits its 20 ms for the first to be taken, then gives up with the time-out code
// and leaves 0, 1 (map, up) in place. Once the empty pair is written back, the same command goes
// through as 0, 2.
TEST_F(SessionRequests, ARequestNotTakenYetIsNotReplaced) {
  EXPECT_EQ(run("arrow map up"), kExitDone);
  EXPECT_EQ(run("arrow map down"), kExitTimeOut);
  EXPECT_EQ(m_keys.arrow(), (PairKey{0, 1}));
  m_keys.setArrow(PairKey{0, 0});  // Regento's write-back
  EXPECT_EQ(run("arrow map down"), kExitDone);
  EXPECT_EQ(m_keys.arrow(), (PairKey{0, 2}));
  EXPECT_EQ(m_out,
            "set arrow = 0, 1\n"
            "refused: Regento has not yet taken the last arrow request (it is stopped, lost or "
            "busy), so this one is not sent\n"
            "set arrow = 0, 2\n");
}

// Run as one line, so the returned code is that of "wait". It ends as done because the clearing
// request is not counted as one to wait for. If it were, the wait would run out after 20 ms.
TEST_F(SessionRequests, TheClearingDisplayUpdateExpectsNoCompletion) {
  EXPECT_EQ(run("display 0 0 0 wait"), kExitDone);
  EXPECT_EQ(m_out,
            "set display update = 0, 0, 0 (no completion follows)\n"
            "nothing to wait for: no request has been set since the last completion\n");
}

TEST_F(SessionRequests, ANewerDisplayUpdateIsSetOnlyAfterTheTake) {
  // The word "stored" is source 2, so the mailbox holds 3, 2, 9. It counts as untaken until the
  // empty 0, 3, 0 is written back below, as Regento does on taking it.
  EXPECT_EQ(run("display 3 stored 9"), kExitDone);
  EXPECT_TRUE(m_keys.holdsUntaken(KeyKind::kDisplayUpdate));
  m_keys.setDisplay(DisplayKey{0, 3, 0});
  EXPECT_FALSE(m_keys.holdsUntaken(KeyKind::kDisplayUpdate));
}

// The code is that of a failed action and not of bad use, since the command is well formed and
// only the picture is missing. Each of the two views has its own message.
TEST_F(SessionRequests, SavingBeforeAViewArrivedSaysSo) {
  EXPECT_EQ(run("save map m.png"), kExitFailed);
  EXPECT_EQ(run("save view v.png"), kExitFailed);
  EXPECT_EQ(m_out, "not saved: no map image has arrived\nnot saved: no crawler view has arrived\n");
}

}  // namespace
}  // namespace tools
}  // namespace fv
