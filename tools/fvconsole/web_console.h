// The console as a web page: an HTTP server in fvconsole that serves the page, takes
// the operator's requests as command lines (the same words, checks and refusals as the
// text front end), and pushes what the board and the view store tell as server-sent
// events. The map image and the crawler view are served as PNG, the tile folders as
// z/x/y.png, Leaflet from its installed folder.
//
// Thread-safety: start() and stop() from one thread; the server's own threads serve the
// requests, one session under a lock runs them, and the board's and the store's
// watchers only queue events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_keys.h"
#include "console_session.h"
#include "console_status.h"
#include "console_views.h"
#include "stores/map_catalogue.h"
#include "stores/tile_set_file.h"

namespace httplib {
class Server;
}

namespace fv {
namespace tools {

struct WebSettings {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // Asked of every page and request when the host is not loopback; empty: one is made
  // at start.
  std::string token;
  std::string page_root;  // the page's own files
  std::string leaflet_root = "/usr/share/javascript/leaflet";
  std::string tile_root;     // the local folder of the tile sets
  std::string map_database;  // the map store's database, which says which tile is where
};

// "ADDR:PORT", "[ADDR]:PORT" or "PORT" (then loopback); false with why.
bool parseHttpAddress(const std::string& text, std::string& host, int& port, std::string& why);
bool isLoopback(const std::string& host);
// Equal texts, in a time that does not depend on where they differ.
bool sameToken(const std::string& given, const std::string& expected);
// The local file of a registered tile (its record in the map store), below the tile
// root `root`; the standard map's tile when `standard`. Empty when the record's folder
// or name could lead out of the root (also through a link).
std::string tileFile(const std::string& root, const stores::TileRecord& record, bool standard);

class WebConsole {
 public:
  WebConsole(KeyMailboxes& keys, StatusBoard& board, ViewStore& views, SessionLimits limits,
             WebSettings settings);
  ~WebConsole();

  // Binds and serves from a thread of its own; false with why when it cannot bind.
  bool start(std::string& why);
  void stop();

  int port() const { return m_port; }
  const std::string& token() const { return m_settings.token; }
  bool needsToken() const { return m_needsToken; }

  // One line of commands from the page: the printed answer and the result code.
  int runLine(const std::string& line, std::vector<std::string>& lines);

 private:
  struct Event {
    uint64_t number;
    std::string json;
    bool log;  // a status or completion, which the page keeps in its log
  };
  void routes();
  void push(const std::string& json, bool log);
  std::string viewEvent(ViewKind kind) const;
  std::string statusEvent() const;
  enum class Format { kPng, kJpeg };
  // The newest image of `kind` encoded, each version once per format.
  bool encoded(ViewKind kind, Format format, std::string& bytes);
  // The map store's catalogue, opened at the first use; nothing while it has no database.
  stores::MapCatalogue* catalogue();

  KeyMailboxes& m_keys;
  StatusBoard& m_board;
  ViewStore& m_views;
  WebSettings m_settings;
  bool m_needsToken = false;
  int m_port = 0;

  std::mutex m_sessionMutex;  // one request at a time, as from one operator
  std::vector<std::string> m_reply;
  ConsoleSession m_session;

  mutable std::mutex m_eventMutex;
  std::condition_variable m_eventAdded;
  std::deque<Event> m_events;
  uint64_t m_lastEvent = 0;
  bool m_stopping = false;
  // The last mode and whether Regento answers, for a page that connects later.
  bool m_reached = false;
  std::string m_reachWhy = "not polled yet";
  std::optional<uint32_t> m_mode;

  std::mutex m_encodedMutex;
  uint64_t m_encodedVersion[2][2] = {{0, 0}, {0, 0}};  // [kind][format]
  std::string m_encodedBytes[2][2];

  std::mutex m_catalogueMutex;  // the catalogue and its database serve one request at a time
  std::unique_ptr<stores::Database> m_database;
  std::unique_ptr<stores::MapCatalogue> m_catalogue;

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
};

}  // namespace tools
}  // namespace fv
