#include "web_console.h"

#include <arpa/inet.h>
#include <coil/stringutil.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/code_page_path.h"
#include "common/log.h"
#include "common/paths.h"
#include "completion_codes.h"
#include "stores/store_settings.h"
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
// A comment line this often keeps proxies and the page's connection check content.
constexpr auto kHeartbeat = std::chrono::seconds(15);

constexpr char kTokenCookie[] = "fvconsole_token";

std::string cookieToken(const std::string& header) {
  for (const std::string& item : coil::splitList(header, ';')) {
    const std::string head = std::string(kTokenCookie) + "=";
    if (item.compare(0, head.size(), head) == 0) return item.substr(head.size());
  }
  return std::string();
}

std::string jsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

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

Json::Value position(const std::optional<Position>& p) {
  if (!p) return Json::Value(Json::nullValue);
  Json::Value v(Json::arrayValue);
  v.append(p->latitude);
  v.append(p->longitude);
  return v;
}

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

std::string readWhole(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* contentType(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

}  // namespace

bool parseHttpAddress(const std::string& text, std::string& host, int& port, std::string& why) {
  std::string port_text = text;
  host = "127.0.0.1";
  const size_t colon = text.rfind(':');
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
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

bool sameToken(const std::string& given, const std::string& expected) {
  unsigned char differ = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    differ |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  }
  return differ == 0;
}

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
  const fs::path base = fs::weakly_canonical(root, error);
  if (error) return std::string();
  const fs::path file = fs::weakly_canonical(fs::path(root) / folder / record.tilename, error);
  if (error) return std::string();
  const auto left = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (left.first != base.end() && !left.first->empty()) return std::string();
  return file.string();
}

WebConsole::WebConsole(KeyMailboxes& keys, StatusBoard& board, ViewStore& views,
                       SessionLimits limits, WebSettings settings)
    : m_keys(keys),
      m_board(board),
      m_views(views),
      m_settings(std::move(settings)),
      m_session(keys, board, views, limits, [this](const std::string& line) {
        fv::log() << line << std::endl;
        m_reply.push_back(line);
      }) {
  m_needsToken = !isLoopback(m_settings.host);
  if (m_needsToken && m_settings.token.empty()) m_settings.token = makeToken();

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
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_reached = e.reached;
        m_reachWhy = e.why;
        if (e.kind == BoardEvent::Kind::kMode) m_mode = e.mode;
        v["type"] = "status";
        v["reached"] = e.reached;
        v["why"] = e.why;
        if (m_mode) {
          v["mode"] = *m_mode;
          v["meaning"] = modeMeaning(*m_mode);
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
    push(jsonText(v), true);
  });
  m_views.setWatcher([this](ViewKind kind) { push(viewEvent(kind), false); });
}

WebConsole::~WebConsole() {
  stop();
  m_board.setWatcher(nullptr);
  m_views.setWatcher(nullptr);
}

void WebConsole::push(const std::string& json, bool log) {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  m_events.push_back(Event{++m_lastEvent, json, log});
  while (m_events.size() > kKeptEvents) m_events.pop_front();
  m_eventAdded.notify_all();
}

std::string WebConsole::viewEvent(ViewKind kind) const {
  const std::optional<ViewImage> image = m_views.image(kind);
  const uint64_t version = m_views.version(kind);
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

std::string WebConsole::statusEvent() const {
  Json::Value v;
  v["type"] = "status";
  v["time"] = wallTime();
  std::lock_guard<std::mutex> lock(m_eventMutex);
  v["reached"] = m_reached;
  v["why"] = m_reachWhy;
  if (m_mode) {
    v["mode"] = *m_mode;
    v["meaning"] = modeMeaning(*m_mode);
  }
  return jsonText(v);
}

stores::MapCatalogue* WebConsole::catalogue() {
  if (m_catalogue) return m_catalogue.get();
  // The console must not leave an empty database where the store has made none yet.
  std::error_code error;
  if (m_settings.map_database.empty() ||
      !fs::is_regular_file(fv::utf8LocalPath(m_settings.map_database), error)) {
    return nullptr;
  }
  auto db = std::make_unique<stores::Database>();
  bool created = false;
  const stores::Status s = stores::openStoreDatabase(*db, m_settings.map_database, created);
  if (!s) {
    fv::log() << "[error]the web console cannot open " << m_settings.map_database << ": "
              << s.message << std::endl;
    return nullptr;
  }
  m_database = std::move(db);
  m_catalogue = std::make_unique<stores::MapCatalogue>(*m_database);
  return m_catalogue.get();
}

bool WebConsole::encoded(ViewKind kind, Format format, std::string& bytes) {
  const int i = kind == ViewKind::kMap ? 0 : 1;
  const int f = format == Format::kPng ? 0 : 1;
  const uint64_t version = m_views.version(kind);
  std::lock_guard<std::mutex> lock(m_encodedMutex);
  if (m_encodedVersion[i][f] != version || m_encodedBytes[i][f].empty()) {
    const std::optional<ViewImage> image = m_views.image(kind);
    if (!image) return false;
    std::vector<uint8_t> out;
    std::string why;
    const bool ok =
        format == Format::kPng ? encodePng(*image, true, out, why) : encodeJpeg(*image, out, why);
    if (!ok) {
      fv::log() << "[error]the web console cannot encode the view: " << why << std::endl;
      return false;
    }
    m_encodedBytes[i][f].assign(out.begin(), out.end());
    m_encodedVersion[i][f] = version;
  }
  bytes = m_encodedBytes[i][f];
  return true;
}

int WebConsole::runLine(const std::string& line, std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  m_reply.clear();
  bool quit = false;
  const int code = m_session.runLine(line, LineSource::kPage, quit);
  lines = m_reply;
  return code;
}

void WebConsole::routes() {
  httplib::Server& s = *m_server;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!m_needsToken) return httplib::Server::HandlerResponse::Unhandled;
    const std::string param = req.get_param_value("token");
    std::string given = param;
    if (given.empty()) given = req.get_header_value("X-Console-Token");
    if (given.empty()) given = cookieToken(req.get_header_value("Cookie"));
    if (sameToken(given, m_settings.token)) {
      // The page's scripts, images, tiles and events then need no token in their address.
      if (!param.empty()) {
        res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + m_settings.token +
                                         "; Path=/; HttpOnly; SameSite=Strict");
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    res.set_content("refused: this console wants the token it printed at start (?token=...)\n",
                    "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });

  const auto page_file = [this](const std::string& name, httplib::Response& res) {
    bool found = false;
    const std::string body = readWhole((fs::path(m_settings.page_root) / name).string(), found);
    if (!found) {
      res.status = 404;
      res.set_content("the page's file " + name + " is not installed\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, contentType(name));
  };
  s.Get("/", [page_file](const httplib::Request&, httplib::Response& res) {
    page_file("index.html", res);
  });
  s.Get(R"(/(console\.js|console\.css))",
        [page_file](const httplib::Request& req, httplib::Response& res) {
          page_file(req.matches[1], res);
        });
  s.Get(R"(/leaflet/(leaflet\.js|leaflet\.css|images/[a-z0-9-]+\.png))",
        [this](const httplib::Request& req, httplib::Response& res) {
          bool found = false;
          const std::string name = req.matches[1];
          const std::string body =
              readWhole((fs::path(m_settings.leaflet_root) / name).string(), found);
          if (!found) {
            res.status = 404;
            return;
          }
          res.set_header("Cache-Control", "max-age=3600");
          res.set_content(body, contentType(name));
        });

  s.Get("/tilesets", [this](const httplib::Request&, httplib::Response& res) {
    Json::Value list(Json::arrayValue);
    std::vector<stores::MapSummary> maps;
    {
      std::lock_guard<std::mutex> lock(m_catalogueMutex);
      stores::MapCatalogue* c = catalogue();
      if (c != nullptr && !c->maps(maps)) maps.clear();
    }
    for (const stores::MapSummary& m : maps) {
      Json::Value set;
      set["map_no"] = m.map_no;
      set["name"] = m.name;
      set["levels"] = Json::Value(Json::arrayValue);
      for (uint32_t z = kFirstZoom; z <= kLastZoom; ++z) {
        if (m.keep_zoom & (1u << (z - kFirstZoom))) set["levels"].append(z);
      }
      list.append(set);
    }
    res.set_content(jsonText(list), "application/json");
  });
  // The tiles of one level of a map, each with its two corners: the page places each
  // tile by them, since the tile codes count the map's own grid.
  s.Get(R"(/tileset/([0-9]{1,10})/([0-9]{1,2}))",
        [this](const httplib::Request& req, httplib::Response& res) {
          uint32_t map_no = 0, z = 0;
          Json::Value list(Json::arrayValue);
          std::lock_guard<std::mutex> lock(m_catalogueMutex);
          stores::MapCatalogue* c = catalogue();
          std::optional<stores::MapInfo> info;
          if (c == nullptr || !coil::stringTo(req.matches[1], map_no) ||
              !coil::stringTo(req.matches[2], z) || !c->info(map_no, z, info) || !info) {
            res.status = 404;
            return;
          }
          for (uint32_t x = 0; x < info->tilenum_x; ++x) {
            for (uint32_t y = 0; y < info->tilenum_y; ++y) {
              std::optional<stores::TileRecord> t;
              if (!c->tile(map_no, z, x, y, t) || !t) continue;
              Json::Value tile;
              tile["x"] = x;
              tile["y"] = y;
              tile["start"] = position(Position{t->startlatitude, t->startlongitude});
              tile["end"] = position(Position{t->endlatitude, t->endlongitude});
              list.append(tile);
            }
          }
          res.set_content(jsonText(list), "application/json");
        });
  s.Get(R"(/tilegrid/([0-9]{1,10})/([0-9]{1,2}))", [this](const httplib::Request& req,
                                                          httplib::Response& res) {
    const DataReply r = tileGridReply(m_settings.map_database, req.matches[1], req.matches[2]);
    res.status = r.status;
    res.set_content(r.body, "application/json");
  });
  s.Get("/photos", [](const httplib::Request&, httplib::Response& res) {
    const DataReply r = photoLayerReply(fv::kAdditionalDataDatabase);
    res.status = r.status;
    res.set_content(r.body, "application/json");
  });
  // Every segment is a number or one of two words before the store is asked; the file
  // then comes from the tile's record, checked to stay below the tile root.
  s.Get(R"(/tiles/([0-9]{1,10})/(aerial|std)/([0-9]{1,2})/([0-9]{1,8})/([0-9]{1,8})\.png)",
        [this](const httplib::Request& req, httplib::Response& res) {
          uint32_t map_no = 0, z = 0, x = 0, y = 0;
          std::optional<stores::TileRecord> record;
          if (coil::stringTo(req.matches[1], map_no) && coil::stringTo(req.matches[3], z) &&
              coil::stringTo(req.matches[4], x) && coil::stringTo(req.matches[5], y)) {
            std::lock_guard<std::mutex> lock(m_catalogueMutex);
            stores::MapCatalogue* c = catalogue();
            if (c != nullptr && !c->tile(map_no, z, x, y, record)) record.reset();
          }
          const std::string file =
              record ? tileFile(m_settings.tile_root, *record, req.matches[2] == "std")
                     : std::string();
          bool found = false;
          const std::string body = file.empty() ? std::string() : readWhole(file, found);
          if (!found) {
            res.status = 404;
            return;
          }
          res.set_header("Cache-Control", "max-age=60");
          res.set_content(body, "image/png");
        });

  const auto image = [this](ViewKind kind, Format format) {
    return [this, kind, format](const httplib::Request&, httplib::Response& res) {
      std::string bytes;
      if (!encoded(kind, format, bytes)) {
        res.status = 404;
        return;
      }
      // Each version has its own address, so a cached one is never stale.
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(bytes, format == Format::kPng ? "image/png" : "image/jpeg");
    };
  };
  // The page draws the JPEG; the PNG is the image as the console received it.
  s.Get("/map.png", image(ViewKind::kMap, Format::kPng));
  s.Get("/view.png", image(ViewKind::kCrawler, Format::kPng));
  s.Get("/map.jpg", image(ViewKind::kMap, Format::kJpeg));
  s.Get("/view.jpg", image(ViewKind::kCrawler, Format::kJpeg));

  s.Post("/command", [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> lines;
    const int code = runLine(req.body, lines);
    Json::Value v;
    v["code"] = code;
    v["lines"] = Json::Value(Json::arrayValue);
    for (const std::string& l : lines) v["lines"].append(l);
    res.set_content(jsonText(v), "application/json");
  });

  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    // The first event is the whole present state; then every change as it comes.
    auto next = std::make_shared<uint64_t>(0);
    auto opened = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream", [this, next, opened](size_t, httplib::DataSink& sink) {
          std::string out;
          const bool first = !*opened;
          if (first) {
            *opened = true;
            out += "event: hello\ndata: {}\n\n";
            out += "data: " + statusEvent() + "\n\n";
            for (ViewKind kind : {ViewKind::kMap, ViewKind::kCrawler}) {
              if (m_views.image(kind)) out += "data: " + viewEvent(kind) + "\n\n";
            }
          }
          {
            std::unique_lock<std::mutex> lock(m_eventMutex);
            if (out.empty()) {
              m_eventAdded.wait_for(lock, kHeartbeat, [&] {
                return m_stopping || (!m_events.empty() && m_events.back().number > *next);
              });
            }
            if (m_stopping) return false;
            for (const Event& e : m_events) {
              if (e.number <= *next) continue;
              // A page that connects later gets the log; the views it has already.
              if (!first || e.log) out += "data: " + e.json + "\n\n";
              *next = e.number;
            }
          }
          if (out.empty()) out = ": still here\n\n";
          return sink.write(out.data(), out.size());
        });
  });
}

bool WebConsole::start(std::string& why) {
  m_server = std::make_unique<httplib::Server>();
  routes();
  if (m_settings.port == 0) {
    m_port = m_server->bind_to_any_port(m_settings.host);
  } else if (m_server->bind_to_port(m_settings.host.c_str(), m_settings.port)) {
    m_port = m_settings.port;
  } else {
    m_port = -1;
  }
  if (m_port <= 0) {
    why = "cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port);
    return false;
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return true;
}

void WebConsole::stop() {
  {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_stopping = true;
    m_eventAdded.notify_all();
  }
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace tools
}  // namespace fv
