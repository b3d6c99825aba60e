/*
 * Carries out operator commands on the key mailboxes, the status board and the view store, and
 * gives an exit code for each. runLine splits and parses a line, then passes its commands to run,
 * which picks the method for each kind. request sets a mailbox and keeps the board's mark in
 * m_mark with m_awaiting set; a later waitCompletion uses that mark, so a wait refers to the last
 * request that gets an answer. What the session itself has to say goes through the line sink
 * m_out.
 */
#include "console_session.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "completion_codes.h"

namespace fv {
namespace tools {

namespace {

// What the print-out says was set, value by value as the mailbox holds them.
std::string setLine(const ConsoleCommand& c) {
  // The numbers appear as sent, not as the words typed: "zoom in" prints "set zoom = 0, 1".
  const std::string head = std::string("set ") + requestName(c.key) + " = ";
  switch (c.key) {
    case KeyKind::kRegister:
      return head + "\"" + c.text + "\"";
    case KeyKind::kTileGeneration: {
      const TileKey& k = c.tile;
      return head + std::to_string(k.operation) + ", " + std::to_string(k.robot_kind) + ", " +
             std::to_string(k.plan_no) + ", " + realText(k.north) + ", " + realText(k.west) + ", " +
             realText(k.south) + ", " + realText(k.east) + ", " + std::to_string(k.zoom_level);
    }
    case KeyKind::kDisplayUpdate:
      return head + std::to_string(c.display.map_no) + ", " +
             std::to_string(c.display.view_source) + ", " + std::to_string(c.display.view_key);
    case KeyKind::kPlanListDelete:
      return head + std::to_string(c.plan_list_no);
    case KeyKind::kArrow:
    case KeyKind::kZoom:
    case KeyKind::kMapChange:
      return head + std::to_string(c.pair.first) + ", " + std::to_string(c.pair.second);
  }
  return head;
}

}  // namespace

ConsoleSession::ConsoleSession(KeyMailboxes& keys, StatusBoard& board, const ViewStore& views,
                               SessionLimits limits, LineSink out)
    : m_keys(keys), m_board(board), m_views(views), m_limits(limits), m_out(std::move(out)) {}

int ConsoleSession::run(const ConsoleCommand& command) {
  switch (command.kind) {
    case CommandKind::kRequest:
      return request(command);
    case CommandKind::kWaitCompletion:
      return waitCompletion();
    case CommandKind::kWaitSeconds: {
      // The seconds are a double, so they are cast to the clock's own ticks before being added;
      // "wait 0.5" is not first cut to whole seconds. readWait's upper bound keeps this sum in
      // range.
      const auto deadline =
          ConsoleClock::now() + std::chrono::duration_cast<ConsoleClock::duration>(
                                    std::chrono::duration<double>(command.seconds));
      return m_board.sleepUntil(deadline) ? kExitDone : kExitTimeOut;
    }
    case CommandKind::kSaveMap:
      return save(ViewKind::kMap, command.text);
    case CommandKind::kSaveView:
      return save(ViewKind::kCrawler, command.text);
    case CommandKind::kStatus:
      return status();
    case CommandKind::kHelp:
      m_out(kCommandHelp);
      return kExitDone;
  }
  // Reached only by a value outside the enumeration, as every kind returns above.
  return kExitBadUse;
}

int ConsoleSession::runLine(const std::string& line, LineSource source, bool& quit) {
  quit = false;
  std::vector<std::string> words;
  std::string error;
  if (!splitCommandLine(line, words, error)) {
    m_out("refused: " + error);
    return kExitBadUse;
  }
  // Only a word alone on its line quits. In "zoom in quit" the word goes to parseCommands, which
  // has no such command, and the whole line is refused.
  if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) {
    quit = true;
    return kExitDone;
  }
  // The whole line is parsed before its first command runs, so a mistake at the end means that
  // nothing was set.
  const ParsedCommands parsed = parseCommands(words);
  if (!parsed.refusal.empty()) {
    m_out("refused: " + parsed.refusal);
    return kExitBadUse;
  }
  // A separate pass before anything runs: a page line that mixes a request with a wait or a save
  // is refused as a whole, its request included.
  if (source == LineSource::kPage) {
    for (const ConsoleCommand& c : parsed.commands) {
      if (c.kind != CommandKind::kRequest && c.kind != CommandKind::kStatus &&
          c.kind != CommandKind::kHelp) {
        m_out(
            "refused: the page takes requests and status; it shows each completion and "
            "view as it arrives");
        return kExitBadUse;
      }
    }
  }
  for (const ConsoleCommand& c : parsed.commands) {
    const int code = run(c);
    // The first command that does not end in kExitDone stops the line and gives its code. Requests
    // already set by earlier commands stay set.
    if (code != kExitDone) return code;
  }
  return kExitDone;
}

// A mailbox holds one request: a new one set before Regento took the last would
// replace it unseen, so the new one waits for the take.
bool ConsoleSession::previousTaken(KeyKind kind) {
  const auto deadline = ConsoleClock::now() + m_limits.take_wait;
  // The mailbox is looked at before the clock, so an empty one passes at once even with a
  // take_wait of 0. The register and map-change mailboxes never count as untaken, so those two
  // requests do not wait here.
  while (m_keys.holdsUntaken(kind)) {
    if (ConsoleClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int ConsoleSession::request(const ConsoleCommand& c) {
  // Regento compares these two with the last value it took, so setting the value the
  // mailbox already holds asks for nothing.
  if (c.key == KeyKind::kRegister && m_keys.registerText() == c.text) {
    m_out("refused: \"" + c.text +
          "\" was the last text sent; Regento registers a text once, so send another");
    return kExitBadUse;
  }
  // Only the second value, the map kind, is compared; the first is 0 for each map change read from
  // a command.
  if (c.key == KeyKind::kMapChange && m_keys.mapChange().second == c.pair.second) {
    m_out(std::string("refused: the ") + (c.pair.second == 0 ? "aerial" : "standard") +
          " map is already shown; Regento changes only to the other kind");
    return kExitBadUse;
  }
  // Comes after the two checks above, so a request refused for its value does not first wait for
  // the mailbox, and before the switch, so on a time-out the old request stays untouched.
  if (!previousTaken(c.key)) {
    m_out(std::string("refused: Regento has not yet taken the last ") + requestName(c.key) +
          " request (it is stopped, lost or busy), so this one is not sent");
    return kExitTimeOut;
  }
  switch (c.key) {
    case KeyKind::kRegister:
      m_keys.setRegisterText(c.text);
      break;
    case KeyKind::kTileGeneration:
      m_keys.setTile(c.tile);
      break;
    case KeyKind::kDisplayUpdate:
      m_keys.setDisplay(c.display);
      break;
    case KeyKind::kPlanListDelete:
      m_keys.setPlanListNo(c.plan_list_no);
      break;
    case KeyKind::kArrow:
      m_keys.setArrow(c.pair);
      break;
    case KeyKind::kZoom:
      m_keys.setZoom(c.pair);
      break;
    case KeyKind::kMapChange:
      m_keys.setMapChange(c.pair);
      break;
  }
  // (0, 0, 0) only clears Regento's crawler-view selection: no completion follows it.
  const bool answered = !(c.key == KeyKind::kDisplayUpdate && c.display == DisplayKey{0, 0, 0});
  m_out(setLine(c) + (answered ? "" : " (no completion follows)"));
  if (answered) {
    // A further request replaces the mark, so "arrow map up zoom in wait" waits with the zoom's
    // mark. A display update of (0, 0, 0) skips this block and leaves an earlier mark in force.
    m_mark = m_board.requestSent(c.key, ConsoleClock::now());
    m_awaiting = true;
  }
  return kExitDone;
}

int ConsoleSession::waitCompletion() {
  // Counts as done, not as a failure, so a spare "wait" does not stop the rest of a line.
  if (!m_awaiting) {
    m_out("nothing to wait for: no request has been set since the last completion");
    return kExitDone;
  }
  const std::optional<Completion> c =
      m_board.waitCompletion(m_mark, ConsoleClock::now() + m_limits.completion_wait);
  if (!c) {
    char limit[32];
    // %g leaves out trailing zeros: a limit of 30000 ms prints as 30 and one of 1500 ms as 1.5.
    std::snprintf(limit, sizeof(limit), "%g", m_limits.completion_wait.count() / 1000.0);
    m_out(std::string("no completion within ") + limit + " s");
    // m_awaiting stays set after a time-out, so another "wait" goes on waiting for the same
    // request with a fresh limit.
    return kExitTimeOut;
  }
  // Cleared whatever the outcome: a failed or refused completion also ends the wait for this
  // request.
  m_awaiting = false;
  // Turns the outcome into the exit code. A code missing from the contract's table comes back as
  // kUnknown and ends as kExitBroken, apart from the failures Regento reports itself.
  switch (completionMeaning(c->code).outcome) {
    case Outcome::kDone:
      return kExitDone;
    case Outcome::kFailed:
      return kExitFailed;
    case Outcome::kRefused:
      return kExitRefused;
    case Outcome::kUnknown:
      return kExitBroken;
  }
  return kExitBroken;
}

int ConsoleSession::save(ViewKind kind, const std::string& path) {
  const char* what = kind == ViewKind::kMap ? "map image" : "crawler view";
  // This shared pointer keeps the image alive until the file is written, even if the store takes a
  // newer one meanwhile. Null means that none has arrived.
  const std::shared_ptr<const ViewImage> image = m_views.image(kind);
  if (!image) {
    m_out(std::string("not saved: no ") + what + " has arrived");
    return kExitFailed;
  }
  std::string why;
  if (!savePng(*image, path, why)) {
    m_out(std::string("not saved: ") + why);
    return kExitFailed;
  }
  m_out(std::string("saved ") + what + " " + std::to_string(image->width) + " x " +
        std::to_string(image->height) + " to " + path);
  return kExitDone;
}

// Returns kExitDone even when no completion or view has arrived; what is missing is said in the
// text, so "status" never stops a line.
int ConsoleSession::status() {
  m_out("status: " + m_board.standing(ConsoleClock::now()));
  const std::optional<Completion> last = m_board.lastCompletion();
  m_out(last ? "status: last " + StatusBoard::completionLine(*last, "")
             : std::string("status: no completion taken yet"));
  for (ViewKind kind : {ViewKind::kMap, ViewKind::kCrawler}) {
    const std::shared_ptr<const ViewImage> image = m_views.image(kind);
    std::string line = kind == ViewKind::kMap ? "status: map image = " : "status: crawler view = ";
    line += image ? std::to_string(image->width) + " x " + std::to_string(image->height)
                  : std::string("none");
    // The two kinds differ in what locates them: the map has a start and an end corner, the
    // crawler view a single position. Either is printed even when the image is "none".
    if (kind == ViewKind::kMap) {
      line +=
          ", corners " + positionText(m_views.mapStart()) + " to " + positionText(m_views.mapEnd());
    } else {
      line += ", position " + positionText(m_views.crawlerPosition());
    }
    m_out(line);
  }
  return kExitDone;
}

}  // namespace tools
}  // namespace fv
