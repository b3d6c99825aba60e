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
  std::string tile_root;  // the local folder of the tile sets
};

// "ADDR:PORT", "[ADDR]:PORT" or "PORT" (then loopback); false with why.
bool parseHttpAddress(const std::string& text, std::string& host, int& port, std::string& why);
bool isLoopback(const std::string& host);
// Equal texts, in a time that does not depend on where they differ.
bool sameToken(const std::string& given, const std::string& expected);
// The file of a tile below `root` ("<set>/<kind>/<z>/<x>/<y>.png"), or empty when a
// segment could leave the root or is not what a tile folder holds.
std::string tileFile(const std::string& root, const std::string& set, const std::string& kind,
                     const std::string& z, const std::string& x, const std::string& y);
// The tile sets below `root`: its folders, by name.
std::vector<std::string> tileSets(const std::string& root);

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
  bool png(ViewKind kind, std::string& bytes);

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

  std::mutex m_pngMutex;
  uint64_t m_pngVersion[2] = {0, 0};
  std::string m_pngBytes[2];

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
};

}  // namespace tools
}  // namespace fv
