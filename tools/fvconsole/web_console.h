// The console as a web page: an HTTP server in fvconsole that serves the page, takes
// the operator's requests as command lines (the same words, checks and refusals as the
// text front end), and pushes what the board and the view store tell as server-sent
// events. The map image and the crawler view are served as JPEG (what the page draws,
// made as soon as a version is announced while a page listens) and PNG, the tile folders
// as z/x/y.png, Leaflet from its installed folder.
//
// In a browser the console is one site among others, so every request must show that it
// comes from the operator's own page: a Host that names this console (not a name that a
// foreign site made point here), no foreign Origin, and the token, on loopback as well
// (another user of the machine reaches loopback too). The token comes from the address
// printed at start, which sets it as a cookie; the served page carries it in a <meta
// name="fvconsole-token">, and a request (POST /command, JSON) must send it in the
// X-Console-Token header, which no other site's page can set.
//
// Routes: each is one named handler in routes(); a GET that answers JSON or bytes is one
// line there, e.g.
//   m_server.get("/photos", http::Run::kWorker, [this](const http::Request&) {
//     return http::Reply::json(photosJson(...)); });
// (kWorker for anything that reads a database or waits, kInline for what only reads
// memory).
//
// Thread-safety: start() and stop() from one thread; the server's threads serve the
// requests, one session under a lock runs them, and the board's and the store's
// watchers only queue events.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console_keys.h"
#include "console_session.h"
#include "console_status.h"
#include "console_views.h"
#include "http/http_server.h"
#include "stores/logic/map_catalogue.h"
#include "stores/logic/photo_catalogue.h"
#include "stores/logic/tile_set_file.h"
#include "view_encodings.h"

namespace fv {
namespace tools {

struct WebSettings {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // Asked of every page and request; empty: one is made at start.
  std::string token;
  std::string page_root;  // the page's own files
  std::string leaflet_root = "/usr/share/javascript/leaflet";
  std::string tile_root;       // the local folder of the tile sets
  std::string map_database;    // the map store's database, which says which tile is where
  std::string photo_database;  // the image store's, which lists the photographs
  // Where the stores keep their catalogues ("store.backend", "store.connection").
  std::string store_backend = "sqlite";
  std::string store_connection;
  // How long a tile read from its file is served from memory before it is looked up again
  // (its record or file may have changed); the page's cache keeps it a minute anyway.
  std::chrono::milliseconds tile_fresh{1000};
  http::ServerLimits limits;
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
// Whether a request's Host header names this console: its port, and a name no other site
// can make point here (an address, "localhost" or the machine's own name `machine`).
bool hostAllowed(const std::string& host_header, int port, const std::string& machine);
// Whether a request's Origin (empty when the browser sent none) is this console's own.
bool originAllowed(const std::string& origin, const std::string& host_header);
// The page's index.html as served: the token in a <meta> at the top of its <head>.
std::string withTokenMeta(const std::string& html, const std::string& token);

class WebConsole {
 public:
  WebConsole(KeyMailboxes& keys, StatusBoard& board, ViewStore& views, SessionLimits limits,
             WebSettings settings);
  ~WebConsole();

  // Binds and serves from the server's threads; false with why when it cannot bind.
  bool start(std::string& why);
  void stop();

  int port() const { return m_port; }
  const std::string& token() const { return m_settings.token; }
  // Always: kept for the front end, which prints the address with the token when asked.
  bool needsToken() const { return true; }
  size_t openStreams() const { return m_server.streams(); }

  // One line of commands from the page: the printed answer and the result code.
  int runLine(const std::string& line, std::vector<std::string>& lines);

 private:
  struct Event {
    uint64_t number;
    std::string json;
    bool log;  // a status or completion, which the page keeps in its log
  };
  void routes();
  // Nothing for a request from the operator's page; else the refusal.
  std::optional<http::Reply> refusal(const http::Request& req) const;
  void push(const std::string& json, bool log);
  std::string viewEvent(ViewKind kind) const;
  std::string statusEventLocked() const;
  // The map store's catalogue, opened at the first use; nothing while it has no database.
  // REQUIRES: m_catalogueMutex held.
  stores::MapCatalogue* catalogue();
  // The image store's, the same way. REQUIRES: m_photoMutex held.
  stores::PhotoCatalogue* photoCatalogue();

  // The named handlers of routes().
  http::Reply pageFile(const std::string& name, const http::Request& req) const;
  http::Reply leafletFile(const http::Request& req);
  http::Reply tileSets();
  http::Reply tileSet(const http::Request& req);
  http::Reply tile(const http::Request& req);
  http::Reply tileGrid(const http::Request& req);
  // The bytes of the tile at a /tiles/ address, from its record and file; null when the
  // address names none.
  std::shared_ptr<const std::string> readTile(const std::string& path);
  // Keeps the bytes for the address (none: forgets it); the file they are kept in.
  std::shared_ptr<const http::MemoryFile> keepTile(const std::string& path,
                                                   const std::shared_ptr<const std::string>& body);
  // The newest announced version of the view, encoded; none for an address of a version
  // not announced yet.
  http::Reply image(ViewKind kind, ImageFormat format, const http::Request& req);
  http::Reply command(const http::Request& req);
  void openEvents(const http::Request& req, const http::Server::Attach& attach);

  KeyMailboxes& m_keys;
  StatusBoard& m_board;
  ViewStore& m_views;
  WebSettings m_settings;
  std::string m_machine;  // this host's name, which a Host header may give
  int m_port = 0;

  std::mutex m_sessionMutex;  // one request at a time, as from one operator
  std::vector<std::string> m_reply;
  ConsoleSession m_session;

  mutable std::mutex m_eventMutex;
  std::deque<Event> m_events;
  uint64_t m_lastEvent = 0;
  // The last mode and whether Regento answers, for a page that connects later.
  bool m_reached = false;
  std::string m_reachWhy = "not polled yet";
  std::optional<uint32_t> m_mode;
  std::string m_modeMeaning;  // as the board says it: a stop and mode 7's wait included
  bool m_stopped = false;

  // Before the server: its requests may wait on an encoding being made.
  ViewEncodings m_encodings;

  std::mutex m_catalogueMutex;  // the catalogue serves one request at a time
  std::unique_ptr<stores::MapCatalogue> m_catalogue;
  std::mutex m_photoMutex;  // and so does the image store's
  std::unique_ptr<stores::PhotoCatalogue> m_photos;

  // Tiles as last read, by address: a tile is served from memory, and looked up again in
  // the store and read from its file a second after its last reading, in the background.
  struct CachedTile {
    std::shared_ptr<const http::MemoryFile> file;
    std::chrono::steady_clock::time_point read;
    bool refreshing = false;
  };
  std::mutex m_tileMutex;
  std::unordered_map<std::string, CachedTile> m_tiles;
  size_t m_tileBytes = 0;

  std::mutex m_leafletMutex;  // installed files, read once
  std::unordered_map<std::string, std::shared_ptr<const std::string>> m_leaflet;

  http::Server m_server;
};

}  // namespace tools
}  // namespace fv
