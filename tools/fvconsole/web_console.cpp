/*
 * Serves the console page over HTTP: a gate checks Host, Origin and token, and the routes then
 * hand out page files, map tiles, view images and store data, or run a command line in the one
 * shared session. News travels the other way: watchers on the board and the views turn a change
 * into JSON, and push() keeps it and sends it to the open event streams. The event state, the
 * session, the two catalogues, the tiles and the map library's files have separate mutexes, so a
 * slow store query does not hold up an event. The constructor installs watchers and routes before
 * start() opens the server, and the destructor stops the server before it takes the watchers off.
 */
#include "web_console.h"

#include <arpa/inet.h>
#include <coil/stringutil.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/code_page_path.h"
#include "common/log.h"
#include "common/paths.h"
#include "completion_codes.h"
#include "stores/logic/catalogue_factory.h"
#include "stores/logic/store_settings.h"
#include "web_data.h"

namespace fs = std::filesystem;

namespace fv {
namespace tools {

namespace {

// The zoom levels a map can keep (its keep_zoom bits from 18).
constexpr uint32_t kFirstZoom = 18;
constexpr uint32_t kLastZoom = 21;

// Completions and modes a page that connects later still lists.
constexpr size_t kKeptEvents = 500;
// Past these the tiles kept in memory are all let go (a survey's sets are far smaller);
// each is a file descriptor.
constexpr size_t kTileCacheBytes = 256u << 20;
// keepTile() tests both limits before it adds a tile. Reaching either empties the whole cache, so
// no order of use has to be tracked.
constexpr size_t kTileCacheFiles = 2048;

// pageFile() sets this cookie and refusal() reads it back through cookieToken(), so both must use
// the same name.
constexpr char kTokenCookie[] = "fvconsole_token";
// The refusal text in refusal() spells this name out again and has to change with it.
constexpr char kTokenHeader[] = "X-Console-Token";

// The "=" is part of what is compared, so a cookie whose name only begins with kTokenCookie does
// not match. The first match wins; without one the result is empty, which the gate compares like
// any other given token.
std::string cookieToken(const std::string& header) {
  for (const std::string& item : coil::splitList(header, ';')) {
    const std::string head = std::string(kTokenCookie) + "=";
    if (item.compare(0, head.size(), head) == 0) return item.substr(head.size());
  }
  return std::string();
}

// The empty indentation keeps the text on one line. The event streams depend on it: a line break
// inside a "data:" field would cut the event's JSON short.
std::string jsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// strftime has no fraction of a second, so the milliseconds are appended at offset n, where it
// stopped: a count ending in 045 gives ".045".
std::string wallTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + n, sizeof(text) - n, ".%03d", static_cast<int>(ms));
  return text;
}

// Gives [latitude, longitude] in that order, or null while the position is not known.
Json::Value position(const std::optional<Position>& p) {
  if (!p) return Json::Value(Json::nullValue);
  Json::Value v(Json::arrayValue);
  v.append(p->latitude);
  v.append(p->longitude);
  return v;
}

// Eight 32-bit words, written as two hex digits per byte, make 64 characters. A word goes out
// lowest byte first: 0x12345678 becomes "78563412". Hex digits need no escaping in the cookie, the
// page address or the meta tag, where the token is inserted as it stands.
std::string makeToken() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    uint32_t word = device();
    for (int j = 0; j < 4; ++j, word >>= 8) {
      token += kHex[(word >> 4) & 15];
      token += kHex[word & 15];
    }
  }
  return token;
}

// Null means the file could not be opened; an empty file gives an empty string instead. Callers
// use the difference to answer 404.
std::shared_ptr<const std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  return std::make_shared<const std::string>(text.str());
}

// Signs, blanks and empty text are refused, which a number parser might accept. The length limit
// also bounds the value: with most = 5 it is at most 99999, so std::stoi cannot overflow.
bool allDigits(const std::string& text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The last byte is left out of the size passed on, so the name stays terminated even when it is
// cut. On failure the result is empty, and hostAllowed() then accepts no machine name at all.
std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return name;
}

// The media type of a Content-Type value, without its parameters, in lower case.
std::string mediaType(const std::string& value) {
  // Without a ';' find() gives npos and the whole value is taken. "Application/JSON;
  // charset=utf-8" ends as "application/json".
  std::string type = coil::trim(value.substr(0, value.find(';')));
  // The cast to unsigned char is needed because tolower() is undefined for negative char values.
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// The extension is compared as written, so ".PNG" is served as plain bytes.
const char* contentType(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

// A status other than 200 carries its reason as plain text; only a 200 body is JSON.
http::Reply dataReply(const DataReply& r) {
  if (r.status != 200) return http::Reply::text(r.status, r.body);
  return http::Reply::json(r.body);
}

}  // namespace

bool parseHttpAddress(const std::string& text, std::string& host, int& port, std::string& why) {
  std::string port_text = text;
  host = "127.0.0.1";
  const size_t colon = text.rfind(':');
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // The last colon must directly follow the bracket. In "[::1]:8080" the bracket is at 4 and the
    // colon at 5; in "[::1]" the last colon is at 2, inside the address, so the text is refused
    // for want of a port.
    if (close == std::string::npos || close + 1 != colon) {
      why = "\"" + text + "\" is not [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(colon + 1);
  } else if (colon != std::string::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned int value = 0;
  // Port 0 passes, since start() asks the server afterwards which port it has. ":80" fails because
  // its host is empty.
  if (host.empty() || !coil::stringTo(port_text, value) || value > 65535) {
    why = "\"" + text + "\" is not ADDRESS:PORT with a port from 0 to 65535";
    return false;
  }
  port = static_cast<int>(value);
  return true;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Goes through the whole of `expected` even after a difference, so the time taken does not tell
// how many characters were right. The length is compared first, so a longer text that starts with
// the token still fails; characters missing from `given` are read as 0. Two empty texts are equal,
// so `expected` must not be empty.
bool sameToken(const std::string& given, const std::string& expected) {
  unsigned char differ = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    differ |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  }
  return differ == 0;
}

// Builds the path of a tile's image from its record, with the first "AerialPhotograph" in the
// folder changed to "std" for the standard map: "a/AerialPhotograph/b" becomes "a/std/b". An empty
// result means the record names no file that may be served, and callers must test for it before
// opening anything.
std::string tileFile(const std::string& root, const stores::TileRecord& record, bool standard) {
  static const std::string kAerial = "AerialPhotograph";
  std::string folder = record.folderpath;
  const size_t at = folder.find(kAerial);
  if (at == std::string::npos) return std::string();
  // As the map-image component reads the standard map.
  if (standard) folder.replace(at, kAerial.size(), "std");
  // The store keeps the record's texts in UTF-8; they are checked on those characters.
  if (fv::utf8RecordFile(fv::kTileRoot, folder, record.tilename).problem !=
      fv::RecordFile::Problem::kNone) {
    return std::string();
  }
  std::error_code error;
  // Both paths are resolved, links and ".." included, before they are compared. Otherwise a link
  // below the root could lead out of it unnoticed.
  const fs::path base = fs::weakly_canonical(root, error);
  if (error) return std::string();
  const fs::path file = fs::weakly_canonical(fs::path(root) / folder / record.tilename, error);
  if (error) return std::string();
  // The comparison goes by path component, not by character: with the root /data/tiles,
  // /data/tiles/a.png uses up the whole base and passes, while /data/tiles2/a.png differs at
  // "tiles2" and fails. An empty component is what a trailing slash on the root leaves at the end
  // of `base`, so stopping there also counts as below it.
  const auto left = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (left.first != base.end() && !left.first->empty()) return std::string();
  return file.string();
}

// The Host header must name this console: an address or an accepted name, and the port it listens
// on. With port 8080, "localhost:8080" passes, while "localhost" fails because it stands for port
// 80.
bool hostAllowed(const std::string& host_header, int port, const std::string& machine) {
  std::string name;
  std::string port_text;
  if (!host_header.empty() && host_header[0] == '[') {
    const size_t close = host_header.find(']');
    if (close == std::string::npos || close + 1 >= host_header.size() ||
        host_header[close + 1] != ':') {
      return false;
    }
    name = host_header.substr(1, close - 1);
    port_text = host_header.substr(close + 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) return false;
  } else {
    const size_t colon = host_header.rfind(':');
    // A browser leaves the port out only for 80, which the page's own address then has.
    name = host_header.substr(0, colon);
    port_text = colon == std::string::npos ? "80" : host_header.substr(colon + 1);
    in_addr v4{};
    const bool address = inet_pton(AF_INET, name.c_str(), &v4) == 1;
    // A name resolves as its owner says: only the ones this machine gives itself are
    // taken, so that a foreign name pointed at this address (DNS rebinding) is not.
    if (!address && !http::sameIgnoringCase(name, "localhost") &&
        (machine.empty() || !http::sameIgnoringCase(name, machine)))
      return false;
  }
  // allDigits() must come first: std::stoi throws on text that is not a number, and a header can
  // hold anything.
  return allDigits(port_text, 5) && std::stoi(port_text) == port;
}

// No Origin header is accepted, as browsers leave it out of ordinary page loads. One that is there
// must match the request's own Host header exactly, which proves something only because refusal()
// has checked that header first.
bool originAllowed(const std::string& origin, const std::string& host_header) {
  return origin.empty() || origin == "http://" + host_header;
}

// Only the exact text "<head>" is found, and 6 is its length. A page without it gets the tag in
// front of everything, with the leading line break cut off by substr(1).
std::string withTokenMeta(const std::string& html, const std::string& token) {
  const std::string meta = "\n<meta name=\"fvconsole-token\" content=\"" + token + "\">";
  const size_t head = html.find("<head>");
  if (head == std::string::npos) return meta.substr(1) + "\n" + html;
  std::string out = html;
  out.insert(head + 6, meta);
  return out;
}

WebConsole::WebConsole(KeyMailboxes& keys, StatusBoard& board, ViewStore& views,
                       SessionLimits limits, WebSettings settings)
    : m_keys(keys),
      m_board(board),
      m_views(views),
      m_settings(std::move(settings)),
      m_machine(machineName()),
      m_session(keys, board, views, limits,
                [this](const std::string& line) {
                  // A line may repeat what the page sent, which can be long.
                  fv::log() << fv::callerText(line) << std::endl;
                  // runLine() clears m_reply before a command and copies it afterwards, so the
                  // lines gathered here become that command's answer. The page gets the line as it
                  // is; only the log gets the callerText() form.
                  m_reply.push_back(line);
                }),
      m_encodings([](const ViewImage& image, ImageFormat format, std::vector<uint8_t>& out,
                     std::string& why) {
        // Runs on the encodings' worker or on the thread of a request that found no form made, so
        // it works on its arguments alone and touches nothing of the console.
        return format == ImageFormat::kPng ? encodePng(image, true, out, why)
                                           : encodeJpeg(image, out, why);
      }),
      m_server(m_settings.limits) {
  // An empty token would let in a request that gives none, since sameToken() finds two empty texts
  // equal.
  if (m_settings.token.empty()) m_settings.token = makeToken();

  // What the board knows already; the watcher then tells each change.
  if (m_board.answered()) {
    m_reached = true;
    m_reachWhy.clear();
    m_mode = m_board.mode();
  }
  m_board.setWatcher([this](const BoardEvent& e) {
    Json::Value v;
    v["time"] = wallTime();
    v["line"] = e.line;
    switch (e.kind) {
      case BoardEvent::Kind::kReach:
      case BoardEvent::Kind::kMode: {
        // Held for this case only. push() below takes the same mutex, which is not recursive, so a
        // wider scope would make this thread wait for itself.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_reached = e.reached;
        m_reachWhy = e.why;
        // A kReach event leaves the last known mode in place, and the status built below still
        // carries it.
        if (e.kind == BoardEvent::Kind::kMode) {
          m_mode = e.mode;
          m_modeMeaning = e.meaning;
          m_stopped = e.stopped;
        }
        v["type"] = "status";
        v["reached"] = e.reached;
        v["why"] = e.why;
        if (m_mode) {
          v["mode"] = *m_mode;
          v["meaning"] = m_modeMeaning;
          v["stopped"] = m_stopped;
        }
        break;
      }
      case BoardEvent::Kind::kCompletion: {
        const CompletionMeaning meaning = completionMeaning(e.completion.code);
        v["type"] = "completion";
        v["code"] = e.completion.code;
        v["detail"] = e.completion.detail;
        v["outcome"] = outcomeWord(meaning.outcome);
        v["meaning"] = meaning.text;
        v["after"] = e.after;
        v["earlier"] = e.completion.earlier;
        break;
      }
    }
    // `true` marks the event for replay: openEvents() sends it to pages that connect later.
    push(jsonText(v), true);
  });
  m_views.setWatcher([this](ViewKind kind) {
    // The JPEG a listening page asks for next is started before the page hears of it.
    if (m_server.streams() > 0) {
      // With no stream open nothing is encoded ahead; the first request then makes the form in
      // get(). The JPEG is chosen because viewEvent() gives the page .jpg addresses.
      AnnouncedView view = m_views.announced(kind);
      m_encodings.prepare(kind, ImageFormat::kJpeg, std::move(view.image), view.version);
    }
    // `false` keeps old view events out of the replay. A page that connects later gets the present
    // view from openEvents() instead.
    push(viewEvent(kind), false);
  });
  routes();
}

// Both watchers capture this object, so they must be off before it is gone. A change that comes
// between the two steps still finds the members alive, as they are destroyed after this body.
WebConsole::~WebConsole() {
  stop();
  m_board.setWatcher(nullptr);
  m_views.setWatcher(nullptr);
}

void WebConsole::push(const std::string& json, bool log) {
  // Sent under the lock, so that a stream opening now has each event once: in its first
  // text or after it.
  std::lock_guard<std::mutex> lock(m_eventMutex);
  // The number rises by one per event, under the lock. The stream side uses it too: attach() in
  // openEvents() is given the last number its first text covers.
  m_events.push_back(Event{++m_lastEvent, json, log});
  while (m_events.size() > kKeptEvents) m_events.pop_front();
  // The blank line ends the event in the event-stream format; without it the browser would keep
  // waiting for more of the same event.
  m_server.broadcast(m_lastEvent, "data: " + json + "\n\n");
}

// The announced view is taken once, so size and version belong to the same image; with no image
// the size is 0 by 0. The version goes into the address, "map.jpg?v=7" for version 7, so a new
// version is fetched anew rather than taken from the browser's cache. It takes no m_eventMutex,
// which openEvents() already holds when it calls this.
std::string WebConsole::viewEvent(ViewKind kind) const {
  const AnnouncedView view = m_views.announced(kind);
  const std::shared_ptr<const ViewImage>& image = view.image;
  const uint64_t version = view.version;
  Json::Value v;
  v["time"] = wallTime();
  v["version"] = Json::UInt64(version);
  v["width"] = image ? image->width : 0;
  v["height"] = image ? image->height : 0;
  if (kind == ViewKind::kMap) {
    v["type"] = "map";
    v["url"] = "map.jpg?v=" + std::to_string(version);
    v["start"] = position(m_views.mapStart());
    v["end"] = position(m_views.mapEnd());
  } else {
    v["type"] = "view";
    v["url"] = "view.jpg?v=" + std::to_string(version);
    v["position"] = position(m_views.crawlerPosition());
  }
  return jsonText(v);
}

// REQUIRES: m_eventMutex held. It has the same fields as the status event the board watcher sends,
// so a change to one belongs in the other. The mode fields are left out until a mode is known.
std::string WebConsole::statusEventLocked() const {
  Json::Value v;
  v["type"] = "status";
  v["time"] = wallTime();
  v["reached"] = m_reached;
  v["why"] = m_reachWhy;
  if (m_mode) {
    v["mode"] = *m_mode;
    v["meaning"] = m_modeMeaning;
    v["stopped"] = m_stopped;
  }
  return jsonText(v);
}

namespace {

// Opens a store's catalogue only when the store has made one: the console must not leave
// an empty store where none is yet. Null while there is none.
template <class Catalogue>
std::unique_ptr<Catalogue> openExisting(
    fv::Result<stores::OpenedCatalogue<Catalogue>> (*open)(const stores::CatalogueSettings&),
    const WebSettings& web, const std::string& database) {
  stores::CatalogueSettings settings;
  settings.backend = web.store_backend;
  settings.connection = web.store_connection;
  settings.database = database;
  // Makes the open fail where there is no store, instead of creating one.
  settings.existing_only = true;
  auto opened = open(settings);
  if (!opened) {
    // A store not made yet is no fault; only one that is there and cannot be read is.
    std::error_code error;
    // For SQLite a database file that is missing gives null without a log line, and one that
    // exists but does not open is logged. For another backend there is no file to look for, so a
    // failure is always logged.
    if (settings.backend != stores::kSqliteBackend ||
        std::filesystem::is_regular_file(fv::utf8LocalPath(database), error)) {
      fv::log() << "[error]the web console cannot open " << database << ": " << opened.message()
                << std::endl;
    }
    return nullptr;
  }
  return std::move(opened->catalogue);
}

}  // namespace

// REQUIRES: m_catalogueMutex held, and kept while the returned pointer is used. A failed open is
// not remembered: the next request tries again, so a store made after the console started is found
// without a restart.
stores::MapCatalogue* WebConsole::catalogue() {
  if (!m_catalogue) {
    m_catalogue = openExisting(&stores::openMapCatalogue, m_settings, m_settings.map_database);
  }
  return m_catalogue.get();
}

// The same as catalogue(), but under m_photoMutex, so a long photo query does not block the tiles.
stores::PhotoCatalogue* WebConsole::photoCatalogue() {
  if (!m_photos) {
    m_photos = openExisting(&stores::openPhotoCatalogue, m_settings, m_settings.photo_database);
  }
  return m_photos.get();
}

// Page commands run one at a time, because the session and m_reply are shared by all requests. The
// lines are copied out before the lock goes, or the next command would clear them.
int WebConsole::runLine(const std::string& line, std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  m_reply.clear();
  bool quit = false;
  const int code = m_session.runLine(line, LineSource::kPage, quit);
  lines = m_reply;
  return code;
}

// The server's gate: nullopt lets the request through, a reply refuses it. The checks go from Host
// to Origin to token, and the first that fails gives the reason.
std::optional<http::Reply> WebConsole::refusal(const http::Request& req) const {
  const std::string host = req.header("Host");
  const std::string origin = req.header("Origin");
  const char* why = nullptr;
  if (!hostAllowed(host, m_server.port(), m_machine)) {
    why = "refused: this console answers to its own address only\n";
  } else if (!originAllowed(origin, host)) {
    why = "refused: a page of another site cannot use this console\n";
  } else {
    const std::string header = req.header(kTokenHeader);
    // A POST must bring the token in the header. The cookie does not count here, because a browser
    // adds it by itself and it would not show that the page sent the request.
    if (req.method == "POST") {
      // Another site's page can post a form or a text, but cannot set a header or a JSON
      // type without asking first, which this console never grants.
      if (!sameToken(header, m_settings.token)) {
        why = "refused: a request wants the X-Console-Token header of the page\n";
      } else if (mediaType(req.header("Content-Type")) != "application/json") {
        why = "refused: a request is sent as application/json\n";
      }
    } else {
      // The first place that holds a token decides, in the order address, header, cookie. A wrong
      // ?token= is therefore refused even when the cookie is right.
      std::string given = req.parameter("token");
      if (given.empty()) given = header;
      if (given.empty()) given = cookieToken(req.header("Cookie"));
      if (!sameToken(given, m_settings.token)) {
        why = "refused: this console wants the token it printed at start (?token=...)\n";
      }
    }
  }
  if (why == nullptr) return std::nullopt;
  // Each reason ends in a line break for the reply, which the length minus one cuts off for the
  // log; a new reason needs that ending too.
  fv::log() << "[error]web console: " << fv::callerText(req.method) << " "
            << fv::callerText(req.path) << " from Host " << fv::callerText(host) << " Origin "
            << fv::callerText(origin) << ": " << std::string(why, std::strlen(why) - 1)
            << std::endl;
  return http::Reply::text(403, why);
}

// `name` comes from the fixed list in routes(), not from the request. The file is read anew each
// time, so a replaced one is served without a restart.
http::Reply WebConsole::pageFile(const std::string& name, const http::Request& req) const {
  const std::shared_ptr<const std::string> body =
      readWhole((fs::path(m_settings.page_root) / name).string());
  if (!body) return http::Reply::text(404, "the page's file " + name + " is not installed\n");
  const std::string type = contentType(name);
  http::Reply reply = http::Reply::bytes(
      name == "index.html"
          ? std::make_shared<const std::string>(withTokenMeta(*body, m_settings.token))
          : body,
      type, "no-cache");
  // The address printed at start: the page's scripts, images, tiles and events then need
  // no token in their own addresses.
  if (!req.parameter("token").empty()) {
    // The gate has compared this parameter with the token already, so only a request that gave the
    // right one gets here. HttpOnly hides the cookie from scripts; for its commands the page has
    // the meta tag in index.html.
    reply.headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + m_settings.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
  }
  // The page's address can hold the token, and this keeps the browser from passing that address on
  // as a referrer.
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  return reply;
}

http::Reply WebConsole::leafletFile(const http::Request& req) {
  const std::string name = req.path.substr(std::strlen("/leaflet/"));
  bool known = name == "leaflet.js" || name == "leaflet.css";
  // "images/" has 7 characters and ".png" has 4, so more than 11 means at least one character
  // between them.
  if (!known && name.compare(0, 7, "images/") == 0 && name.size() > 11 &&
      name.compare(name.size() - 4, 4, ".png") == 0) {
    known = true;
    // Looks only at the part between folder and extension, "marker-icon-2x" in
    // "images/marker-icon-2x.png". No dot or slash is allowed there, so the name cannot lead out
    // of leaflet_root.
    for (size_t i = 7; i + 4 < name.size(); ++i) {
      const char c = name[i];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) known = false;
    }
  }
  if (!known) return http::Reply::notFound();
  std::shared_ptr<const std::string> body;
  {
    // Held during the read, so requests that come together read a file once. A missing file leaves
    // a null entry and is tried again next time; one that was read is kept as long as the console
    // lives.
    std::lock_guard<std::mutex> lock(m_leafletMutex);
    auto& kept = m_leaflet[name];
    if (!kept) kept = readWhole((fs::path(m_settings.leaflet_root) / name).string());
    body = kept;
  }
  if (!body) return http::Reply::notFound();
  return http::Reply::bytes(body, contentType(name), "max-age=3600");
}

http::Reply WebConsole::tileSets() {
  Json::Value list(Json::arrayValue);
  std::vector<stores::MapSummary> maps;
  {
    std::lock_guard<std::mutex> lock(m_catalogueMutex);
    stores::MapCatalogue* c = catalogue();
    // A failed query may have filled part of the list, so it is emptied: the page gets all the
    // maps or none.
    if (c != nullptr && !c->maps(maps)) maps.clear();
  }
  for (const stores::MapSummary& m : maps) {
    Json::Value set;
    set["map_no"] = m.map_no;
    set["name"] = m.name;
    set["levels"] = Json::Value(Json::arrayValue);
    for (uint32_t z = kFirstZoom; z <= kLastZoom; ++z) {
      // Bit 0 stands for zoom 18 and bit 3 for 21: a keep_zoom of 5 (binary 101) lists 18 and 20.
      if (m.keep_zoom & (1u << (z - kFirstZoom))) set["levels"].append(z);
    }
    list.append(set);
  }
  return http::Reply::json(jsonText(list));
}

// The tiles of one level of a map, each with its two corners: the page places each tile
// by them, since the tile codes count the map's own grid. /tileset/MAP/Z
http::Reply WebConsole::tileSet(const http::Request& req) {
  // 9 is the length of "/tileset/": "/tileset/12/18" leaves "12" and "18".
  const std::vector<std::string> part = coil::split(req.path.substr(9), '/');
  uint32_t map_no = 0, z = 0;
  if (part.size() != 2 || !allDigits(part[0], 10) || !allDigits(part[1], 2) ||
      !coil::stringTo(part[0], map_no) || !coil::stringTo(part[1], z)) {
    return http::Reply::notFound();
  }
  // Held until the JSON is built, since tileSetJson() reads through the catalogue pointer.
  std::lock_guard<std::mutex> lock(m_catalogueMutex);
  stores::MapCatalogue* c = catalogue();
  const std::optional<std::string> json = c == nullptr ? std::nullopt : tileSetJson(*c, map_no, z);
  if (!json) return http::Reply::notFound();
  return http::Reply::json(*json);
}

// /tilegrid/MAP/ZOOM: the level's grid with each tile's record, where the page places it.
http::Reply WebConsole::tileGrid(const http::Request& req) {
  // 10 is the length of "/tilegrid/".
  const std::vector<std::string> part = coil::split(req.path.substr(10), '/');
  if (part.size() != 2 || !allDigits(part[0], 10) || !allDigits(part[1], 2)) {
    return http::Reply::notFound();
  }
  std::lock_guard<std::mutex> lock(m_catalogueMutex);
  // The catalogue may be null here; tileGridReply() is handed that as well and chooses the status.
  return dataReply(tileGridReply(catalogue(), part[0], part[1]));
}

// Every segment is a number or one of two words before the store is asked; the file then
// comes from the tile's record, checked to stay below the tile root.
// /tiles/MAP/aerial|std/Z/X/Y.png
http::Reply WebConsole::tile(const http::Request& req) {
  // Answers from memory when it can, even with a tile older than tile_fresh: the old bytes go out
  // at once and a background read replaces them for later requests. With tile_fresh at 10 s, a
  // tile read 12 s ago is sent as it is and read again.
  const auto now = std::chrono::steady_clock::now();
  std::shared_ptr<const http::MemoryFile> kept;
  bool refresh = false;
  {
    std::lock_guard<std::mutex> lock(m_tileMutex);
    const auto found = m_tiles.find(req.path);
    if (found != m_tiles.end()) {
      kept = found->second.file;
      refresh = now - found->second.read >= m_settings.tile_fresh && !found->second.refreshing;
      // Keeps further requests for the same old tile from starting a second read. Nothing resets
      // the flag: keepTile() replaces the whole entry, or removes it if the tile is gone.
      if (refresh) found->second.refreshing = true;
    }
  }
  if (kept) {
    // Looked up again off the connections' threads; this request has the bytes it had.
    if (refresh) m_server.background([this, path = req.path] { keepTile(path, readTile(path)); });
    return http::Reply::sent(std::move(kept), "image/png", "max-age=60");
  }
  // Read without m_tileMutex, so kept tiles are still served meanwhile. Two first requests may
  // both read the file; the later keepTile() then replaces the earlier entry.
  std::shared_ptr<const std::string> body = readTile(req.path);
  if (!body) return http::Reply::notFound();
  std::shared_ptr<const http::MemoryFile> file = keepTile(req.path, body);
  if (file) return http::Reply::sent(std::move(file), "image/png", "max-age=60");
  // No memory file could be made, so the bytes just read are sent directly and the next request
  // reads them again.
  return http::Reply::bytes(std::move(body), "image/png", "max-age=60");
}

// Turns an address into the tile's bytes: "/tiles/3/std/18/12/34.png" asks for map 3, zoom 18, x
// 12, y 34, in the standard map. A malformed address, a missing record and an unreadable file all
// give null.
std::shared_ptr<const std::string> WebConsole::readTile(const std::string& path) {
  const std::vector<std::string> part = coil::split(path.substr(7), '/');
  if (part.size() != 5 || (part[1] != "aerial" && part[1] != "std") || part[4].size() < 5 ||
      part[4].compare(part[4].size() - 4, 4, ".png") != 0) {
    return nullptr;
  }
  const std::string y_text = part[4].substr(0, part[4].size() - 4);
  uint32_t map_no = 0, z = 0, x = 0, y = 0;
  if (!allDigits(part[0], 10) || !allDigits(part[2], 2) || !allDigits(part[3], 8) ||
      !allDigits(y_text, 8) || !coil::stringTo(part[0], map_no) || !coil::stringTo(part[2], z) ||
      !coil::stringTo(part[3], x) || !coil::stringTo(y_text, y)) {
    return nullptr;
  }
  std::optional<stores::TileRecord> record;
  {
    // Covers the store lookup only; the image file is read after the lock is released, so slow
    // disk reads do not block other catalogue users.
    std::lock_guard<std::mutex> lock(m_catalogueMutex);
    stores::MapCatalogue* c = catalogue();
    // A failed lookup may leave something in `record`, so it is cleared and treated as no tile.
    if (c != nullptr && !c->tile(map_no, z, x, y, record)) record.reset();
  }
  const std::string file =
      record ? tileFile(m_settings.tile_root, *record, part[1] == "std") : std::string();
  return file.empty() ? nullptr : readWhole(file);
}

// Replaces what is kept for `path`, or with a null body just forgets it. Returns null when nothing
// is kept, which does not mean that there is no tile: tile() still has the body.
std::shared_ptr<const http::MemoryFile> WebConsole::keepTile(
    const std::string& path, const std::shared_ptr<const std::string>& body) {
  // Copied before the lock is taken, so other tile requests do not wait for it.
  std::shared_ptr<const http::MemoryFile> file = body ? http::MemoryFile::make(*body) : nullptr;
  std::lock_guard<std::mutex> lock(m_tileMutex);
  const auto found = m_tiles.find(path);
  if (found != m_tiles.end()) {
    // The old size must come off before the entry is erased, or m_tileBytes would drift upwards
    // and empty the cache too early.
    m_tileBytes -= found->second.file->size();
    m_tiles.erase(found);
  }
  // Gone from the store or from its folder; or no file to keep it in (then it is read
  // each time).
  if (!file) return nullptr;
  if (m_tileBytes + file->size() > kTileCacheBytes || m_tiles.size() >= kTileCacheFiles) {
    // Replies still being sent hold their own shared pointers, so clearing the map does not take
    // the bytes from them.
    m_tiles.clear();
    m_tileBytes = 0;
  }
  m_tileBytes += file->size();
  m_tiles.emplace(path, CachedTile{file, std::chrono::steady_clock::now(), false});
  return file;
}

http::Reply WebConsole::image(ViewKind kind, ImageFormat format, const http::Request& req) {
  const AnnouncedView view = m_views.announced(kind);
  if (!view.image) return http::Reply::notFound();
  // Each version has its own address, so a cached one is never stale: an address of a
  // version to come must not be answered with this one.
  const std::string asked = req.parameter("v");
  // With version 7 announced, v=7 and v=5 are answered and v=8 is not found. The order of the
  // tests matters: std::stoull throws on text without digits and on overflow, and 19 digits always
  // fit in 64 bits.
  if (!asked.empty() &&
      !(std::all_of(asked.begin(), asked.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        asked.size() <= 19 && std::stoull(asked) <= view.version)) {
    return http::Reply::notFound();
  }
  std::string why;
  // The encoding may be of a newer version than `view`, if one was announced in the meantime.
  std::shared_ptr<const std::string> bytes =
      m_encodings.get(kind, format, view.image, view.version, why);
  if (!bytes) {
    fv::log() << "[error]the web console cannot encode the view: " << why << std::endl;
    return http::Reply::notFound();
  }
  return http::Reply::bytes(
      std::move(bytes), format == ImageFormat::kPng ? "image/png" : "image/jpeg", "max-age=3600");
}

// {"line": "..."} (or the line as a JSON string): the same words as the command line.
http::Reply WebConsole::command(const http::Request& req) {
  Json::Value body;
  std::string errors;
  Json::CharReaderBuilder builder;
  // Limits how deeply the JSON may nest. The reader throws beyond it, which is why the parse
  // stands in a try block.
  builder["stackLimit"] = 20;
  bool parsed = false;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    parsed = reader->parse(req.body.data(), req.body.data() + req.body.size(), &body, &errors);
  } catch (const std::exception&) {
    parsed = false;
  }
  std::string line;
  if (parsed && body.isString()) {
    line = body.asString();
  } else if (parsed && body.isObject() && body["line"].isString()) {
    line = body["line"].asString();
  } else {
    return http::Reply::text(400, "refused: a request is {\"line\": \"COMMAND\"}\n");
  }
  std::vector<std::string> lines;
  // The command's own code goes into the body; the HTTP status is 200 even when the command
  // failed.
  const int code = runLine(line, lines);
  Json::Value v;
  v["code"] = code;
  v["lines"] = Json::Value(Json::arrayValue);
  for (const std::string& l : lines) v["lines"].append(l);
  return http::Reply::json(jsonText(v));
}

// The first text is the whole present state and the log a page that connects later
// still lists; then every change as it comes.
void WebConsole::openEvents(const http::Request&, const http::Server::Attach& attach) {
  std::string first = "event: hello\ndata: {}\n\n";
  // Held from building the text until attach(). A push() in between would be in neither the text
  // nor the stream.
  std::lock_guard<std::mutex> lock(m_eventMutex);
  first += "data: " + statusEventLocked() + "\n\n";
  for (ViewKind kind : {ViewKind::kMap, ViewKind::kCrawler}) {
    if (m_views.announced(kind).image) first += "data: " + viewEvent(kind) + "\n\n";
  }
  for (const Event& e : m_events) {
    // The views it has already.
    if (e.log) first += "data: " + e.json + "\n\n";
  }
  attach(std::move(first), m_lastEvent);
}

void WebConsole::routes() {
  using http::Request;
  using http::Run;
  // kInline routes run on the connections' threads and kWorker routes off them, where a store
  // query, an encoding or a command can take its time without holding up other connections.
  http::Server& s = m_server;
  s.setGate([this](const Request& req) { return refusal(req); });
  s.get("/", Run::kInline, [this](const Request& r) { return pageFile("index.html", r); });
  s.get("/console.js", Run::kInline,
        [this](const Request& r) { return pageFile("console.js", r); });
  s.get("/console.css", Run::kInline,
        [this](const Request& r) { return pageFile("console.css", r); });
  s.getUnder("/leaflet/", Run::kInline, [this](const Request& r) { return leafletFile(r); });
  s.get("/tilesets", Run::kWorker, [this](const Request&) { return tileSets(); });
  s.getUnder("/tileset/", Run::kWorker, [this](const Request& r) { return tileSet(r); });
  s.getUnder("/tiles/", Run::kInline, [this](const Request& r) { return tile(r); });
  s.getUnder("/tilegrid/", Run::kWorker, [this](const Request& r) { return tileGrid(r); });
  s.get("/photos", Run::kWorker, [this](const Request&) {
    // Kept until the reply is built, as photoLayerReply() reads through the catalogue pointer.
    std::lock_guard<std::mutex> lock(m_photoMutex);
    return dataReply(photoLayerReply(photoCatalogue()));
  });
  // The page draws the JPEG; the PNG is the image as the console received it. A request
  // may make an encoding or wait for the one being made, so off the connections' threads.
  s.get("/map.png", Run::kWorker,
        [this](const Request& r) { return image(ViewKind::kMap, ImageFormat::kPng, r); });
  s.get("/view.png", Run::kWorker,
        [this](const Request& r) { return image(ViewKind::kCrawler, ImageFormat::kPng, r); });
  s.get("/map.jpg", Run::kWorker,
        [this](const Request& r) { return image(ViewKind::kMap, ImageFormat::kJpeg, r); });
  s.get("/view.jpg", Run::kWorker,
        [this](const Request& r) { return image(ViewKind::kCrawler, ImageFormat::kJpeg, r); });
  s.post("/command", Run::kWorker, [this](const Request& r) { return command(r); });
  s.stream("/events",
           [this](const Request& r, const http::Server::Attach& attach) { openEvents(r, attach); });
}

bool WebConsole::start(std::string& why) {
  if (!m_server.start(m_settings.host, m_settings.port, why)) {
    m_port = -1;
    return false;
  }
  // Asked of the server rather than copied from the settings, where 0 leaves the choice of port to
  // the system.
  m_port = m_server.port();
  return true;
}

// The destructor calls this too, so it can run a second time after the owner's own call.
void WebConsole::stop() { m_server.stop(); }

}  // namespace tools
}  // namespace fv
