/*
 * Turns the operator's words into checked ConsoleCommand values. splitCommandLine cuts a line into
 * words; parseCommands finds each command's row in kCommands and lets that row's read function
 * take its words through a Reader. All readers of one call advance the same index, so each command
 * starts where the one before it stopped. The first refusal empties the result, so a caller never
 * sees half a line. A new command needs a row, usually a read function, and its lines in
 * kCommandHelp.
 */
#include "console_commands.h"

#include <coil/stringutil.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <type_traits>

namespace fv {
namespace tools {

const char* const kCommandHelp =
    "commands (several may follow each other on one line):\n"
    "  register TEXT                   register additional data (1 to 76 bytes; quote spaces)\n"
    "  make-tiles WHAT ROBOT PLAN NORTH WEST SOUTH EAST ZOOM\n"
    "                                  tile generation: WHAT make|1 (a tile set), preview|2\n"
    "                                  (the cut grid) or close|3 (the preview); ROBOT the\n"
    "                                  robot kind of the photographs, 1 drone, 2 crawler, 3 any;\n"
    "                                  PLAN the shooting plan, not 0; the area's edges in\n"
    "                                  degrees, not 0; ZOOM the zoom level, at most 21\n"
    "  display MAP SOURCE KEY          display update: MAP 0 none or a map number; SOURCE\n"
    "                                  none|0, live|1 (KEY 0) or stored|2 (KEY not 0)\n"
    "  delete-plan-list NO             delete synthesis plan list NO (not 0)\n"
    "  arrow map up|down|left|right    scroll the map (or 1..4)\n"
    "  arrow view 1|2                  slide the crawler view to the next stored shot\n"
    "  zoom in|out                     zoom the map\n"
    "  map-change aerial|standard      switch the map kind (or 0|1)\n"
    "  wait                            until the last request's completion code\n"
    "  wait SECONDS                    that long, printing what changes\n"
    "  save map FILE | save view FILE  the last map image or crawler view as PNG\n"
    "  status                          the mode, the last completion, the views received\n"
    "  help                            this text\n";

namespace {

// Reader::number and Reader::choice pass a uint32_t to coil::stringTo and rely on that overload
// for the range check.
static_assert(std::is_same<std::uint32_t, unsigned int>::value,
              "coil::stringTo(unsigned int) must check the IDL's unsigned long range");

// Compared with std::string::size(), so it counts bytes: a text with multi-byte characters reaches
// the limit with fewer than 76 characters.
constexpr size_t kMaxRegisterText = 76;

// Reads the words of one command from `at`; false with `why` when one is refused.
class Reader {
 public:
  // Both arguments are kept by reference: the words must outlive the Reader, and every word read
  // moves the caller's index.
  Reader(const std::vector<std::string>& words, size_t& at) : m_words(words), m_at(at) {}

  // The reason is only the end of a sentence, since parseCommands puts the command's name before
  // it: "zoom" with nothing after it gives "zoom: wants DIRECTION".
  bool word(const char* what, std::string& out) {
    if (m_at >= m_words.size()) return fail(std::string("wants ") + what);
    out = m_words[m_at++];
    return true;
  }
  bool number(const char* what, uint32_t& out) {
    std::string text;
    if (!word(what, text)) return false;
    if (!coil::stringTo(text, out)) {
      return fail(std::string(what) + " \"" + text +
                  "\" is not a whole number from 0 to 4294967295");
    }
    return true;
  }
  bool real(const char* what, double& out) {
    std::string text;
    if (!word(what, text)) return false;
    if (!coil::stringTo(text, out)) {
      return fail(std::string(what) + " \"" + text + "\" is not a finite number");
    }
    return true;
  }
  // A word of `names` (its index is the value) or a number below their count.
  bool choice(const char* what, const std::vector<const char*>& names, uint32_t first_value,
              uint32_t& out) {
    std::string text;
    if (!word(what, text)) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (text == names[i]) {
        // The value is the index shifted by first_value: for WHAT, which counts from 1, "preview"
        // has index 1 and gives 2.
        out = first_value + static_cast<uint32_t>(i);
        return true;
      }
    }
    uint32_t n = 0;
    // The test against first_value must come first, or the unsigned subtraction would wrap for a
    // smaller n. For WHAT, 0 fails that test, 3 passes with 3 - 1 = 2, and 4 fails because 3 is
    // not below the three names.
    if (coil::stringTo(text, n) && n >= first_value && n - first_value < names.size()) {
      out = n;
      return true;
    }
    std::string allowed;
    for (size_t i = 0; i < names.size(); ++i) {
      // Joins the names as "make, preview or close": nothing before the first, " or " before the
      // last, a comma before the others.
      allowed += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    // Names that are numbers themselves, as for the crawler view's direction, need no numeric
    // range after them: the message ends "is not 1 or 2".
    if (std::isdigit(static_cast<unsigned char>(names[0][0]))) {
      return fail(std::string(what) + " \"" + text + "\" is not " + allowed);
    }
    return fail(std::string(what) + " \"" + text + "\" is not " + allowed + " (or " +
                std::to_string(first_value) + " to " +
                std::to_string(first_value + names.size() - 1) + ")");
  }
  bool fail(const std::string& why) {
    m_why = why;
    return false;
  }
  // Looks at the next word without taking it, so that readWait can tell its optional SECONDS from
  // the name of a following command.
  bool atNumber() const {
    double ignored = 0.0;
    return m_at < m_words.size() && coil::stringTo(m_words[m_at], ignored);
  }
  const std::string& why() const { return m_why; }

 private:
  const std::vector<std::string>& m_words;
  size_t& m_at;
  std::string m_why;
};

bool readRegister(Reader& r, ConsoleCommand& c) {
  if (!r.word("a text", c.text)) return false;
  // word() accepts an empty word, which a quoted "" on the line produces, so emptiness has to be
  // tested here.
  if (c.text.empty()) return r.fail("wants a text that is not empty: an empty one is no request");
  if (c.text.size() > kMaxRegisterText) {
    return r.fail("text of " + std::to_string(c.text.size()) + " bytes: Regento takes at most " +
                  std::to_string(kMaxRegisterText));
  }
  return true;
}

bool readTiles(Reader& r, ConsoleCommand& c) {
  TileKey& k = c.tile;
  // The || chain stops at the first word that cannot be read, which keeps the words in their order
  // and leaves that word's reason in the Reader.
  if (!r.choice("WHAT", {"make", "preview", "close"}, 1, k.operation) ||
      !r.number("ROBOT", k.robot_kind) || !r.number("PLAN", k.plan_no) ||
      !r.real("NORTH", k.north) || !r.real("WEST", k.west) || !r.real("SOUTH", k.south) ||
      !r.real("EAST", k.east) || !r.number("ZOOM", k.zoom_level)) {
    return false;
  }
  // Runs only once all eight words are read, so a word that is not a number is reported before any
  // value out of range.
  if (std::optional<std::string> why = tileRequestRefusal(k)) return r.fail(*why);
  return true;
}

bool readDisplay(Reader& r, ConsoleCommand& c) {
  DisplayKey& k = c.display;
  if (!r.number("MAP", k.map_no) ||
      !r.choice("SOURCE", {"none", "live", "stored"}, 0, k.view_source) ||
      !r.number("KEY", k.view_key)) {
    return false;
  }
  // These two tests tie KEY to SOURCE: "display 0 stored 5" and "display 0 live 0" pass, while
  // "display 0 stored 0" and "display 0 live 5" are refused.
  if (k.view_source == 2 && k.view_key == 0) return r.fail("a stored view wants a KEY not 0");
  if (k.view_source != 2 && k.view_key != 0) {
    return r.fail("KEY must be 0 unless SOURCE is stored");
  }
  return true;
}

bool readPlanListDelete(Reader& r, ConsoleCommand& c) {
  if (!r.number("NO", c.plan_list_no)) return false;
  if (c.plan_list_no == 0) return r.fail("NO must not be 0: 0 is no request");
  return true;
}

bool readArrow(Reader& r, ConsoleCommand& c) {
  // The first value selects the target, 0 for the map and 1 for the crawler view, and decides
  // which directions are offered next.
  if (!r.choice("the view", {"map", "view"}, 0, c.pair.first)) return false;
  if (c.pair.first == 0)
    return r.choice("DIRECTION", {"up", "down", "left", "right"}, 1, c.pair.second);
  // Regento's check passes 3 and 4 for the crawler view too, but carrying them out
  // puts it in its error mode, which only a deactivation ends.
  return r.choice("DIRECTION", {"1", "2"}, 1, c.pair.second);
}

bool readZoom(Reader& r, ConsoleCommand& c) {
  // The command has no word for the target, so it is fixed at 0: "zoom out" gives the pair (0, 2).
  c.pair.first = 0;
  return r.choice("DIRECTION", {"in", "out"}, 1, c.pair.second);
}

bool readMapChange(Reader& r, ConsoleCommand& c) {
  c.pair.first = 0;
  // Kinds count from 0, unlike the directions, which count from 1: "map-change standard" gives (0,
  // 1).
  return r.choice("KIND", {"aerial", "standard"}, 0, c.pair.second);
}

bool readSave(Reader& r, ConsoleCommand& c) {
  uint32_t which = 0;
  if (!r.choice("what", {"map", "view"}, 0, which) || !r.word("a FILE", c.text)) return false;
  if (c.text.empty()) return r.fail("wants a FILE name that is not empty");
  // Replaces the kind that parseCommands copied from the table, which has a single row for both
  // saves.
  c.kind = which == 0 ? CommandKind::kSaveMap : CommandKind::kSaveView;
  return true;
}

bool readWait(Reader& r, ConsoleCommand& c) {
  c.kind = CommandKind::kWaitCompletion;
  // Without a number the next word is left in place: in "wait status", status is read as a command
  // of its own.
  if (!r.atNumber()) return true;
  c.kind = CommandKind::kWaitSeconds;
  if (!r.real("SECONDS", c.seconds)) return false;
  // A day is far longer than any request takes; the bound keeps deadlines clear of overflow.
  if (c.seconds <= 0.0 || c.seconds > 86400.0)
    return r.fail("SECONDS must be above 0 and at most 86400");
  return true;
}

// `key` matters only in kRequest rows; the others carry kRegister as a filler. `read` is null for
// a command that takes no words.
struct CommandRow {
  const char* name;
  CommandKind kind;
  KeyKind key;
  bool (*read)(Reader& r, ConsoleCommand& c);
};

// Names must be unique, because the lookup in parseCommands does not stop at a match and a later
// row would win.
const CommandRow kCommands[] = {
    {"register", CommandKind::kRequest, KeyKind::kRegister, readRegister},
    {"make-tiles", CommandKind::kRequest, KeyKind::kTileGeneration, readTiles},
    {"display", CommandKind::kRequest, KeyKind::kDisplayUpdate, readDisplay},
    {"delete-plan-list", CommandKind::kRequest, KeyKind::kPlanListDelete, readPlanListDelete},
    {"arrow", CommandKind::kRequest, KeyKind::kArrow, readArrow},
    {"zoom", CommandKind::kRequest, KeyKind::kZoom, readZoom},
    {"map-change", CommandKind::kRequest, KeyKind::kMapChange, readMapChange},
    {"wait", CommandKind::kWaitCompletion, KeyKind::kRegister, readWait},
    {"save", CommandKind::kSaveMap, KeyKind::kRegister, readSave},
    {"status", CommandKind::kStatus, KeyKind::kRegister, nullptr},
    {"help", CommandKind::kHelp, KeyKind::kRegister, nullptr},
};

}  // namespace

std::optional<std::string> tileRequestRefusal(const TileKey& k) {
  // The contract's predicate alone decides; the tests below only find the words for a refusal. A
  // change to that rule needs a matching change here, or the reason given will be wrong.
  if (fv::contract::isValidTileRequest(k)) return std::nullopt;
  if (k.operation < 1 || k.operation > 3)
    return std::string("WHAT (the request kind) must be 1, 2 or 3");
  if (k.robot_kind < 1 || k.robot_kind > 3)
    return std::string("ROBOT (the robot kind) must be 1, 2 or 3");
  if (k.plan_no == 0) return std::string("PLAN (the shooting plan) must not be 0");
  const struct {
    const char* name;
    double value;
  } edges[] = {{"NORTH", k.north}, {"WEST", k.west}, {"SOUTH", k.south}, {"EAST", k.east}};
  for (const auto& edge : edges) {
    // An exact comparison, which -0.0 meets as well. The array's order decides which edge is
    // named: with WEST and EAST both 0, the text names WEST.
    if (edge.value == 0.0) {
      return std::string(edge.name) + " (an edge of the area, in degrees) must not be 0";
    }
  }
  // Reached by elimination: the zoom level itself is not tested here.
  return std::string("ZOOM (the zoom level) must be at most 21");
}

const char* requestName(KeyKind kind) {
  switch (kind) {
    case KeyKind::kRegister:
      return "register";
    case KeyKind::kTileGeneration:
      return "tile generation";
    case KeyKind::kDisplayUpdate:
      return "display update";
    case KeyKind::kPlanListDelete:
      return "plan-list delete";
    case KeyKind::kArrow:
      return "arrow";
    case KeyKind::kZoom:
      return "zoom";
    case KeyKind::kMapChange:
      return "map change";
  }
  return "request";
}

// An empty list of words gives no commands and no refusal, so a blank line is accepted and does
// nothing. For "zoom in status" the index stands at 2 after the first command, and status is
// looked up next.
ParsedCommands parseCommands(const std::vector<std::string>& words) {
  ParsedCommands parsed;
  size_t at = 0;
  while (at < words.size()) {
    const std::string& name = words[at++];
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands) {
      if (name == r.name) row = &r;
    }
    if (row == nullptr) {
      // Drops the commands already read, so that none of them can be run when a later one is
      // refused.
      parsed.commands.clear();
      parsed.refusal = "unknown command \"" + name + "\" (see help)";
      return parsed;
    }
    ConsoleCommand command;
    command.kind = row->kind;
    command.key = row->key;
    Reader reader(words, at);
    if (row->read != nullptr && !row->read(reader, command)) {
      parsed.commands.clear();
      parsed.refusal = name + ": " + reader.why();
      return parsed;
    }
    parsed.commands.push_back(command);
  }
  return parsed;
}

bool splitCommandLine(const std::string& line, std::vector<std::string>& words,
                      std::string& error) {
  words.clear();
  std::string word;
  bool in_word = false, quoted = false;
  for (char ch : line) {
    // A quote mark switches quoting on or off anywhere in a word and is not kept, so ab"c d"
    // becomes the one word abc d. There is no escape, so a word cannot contain a quote mark.
    if (ch == '"') {
      quoted = !quoted;
      // Marks a word as begun even if nothing stands between the quotes, so "" yields an empty
      // word instead of vanishing.
      in_word = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(ch))) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (quoted) {
    error = "a \" is not closed";
    words.clear();
    return false;
  }
  // The last word usually has no white space after it, so the loop has not stored it yet.
  if (in_word) words.push_back(word);
  return true;
}

}  // namespace tools
}  // namespace fv
