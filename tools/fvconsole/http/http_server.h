// An event-driven HTTP/1.1 server (Boost.Beast on Asio) for the web console: a few threads
// serve every connection, so slow clients and open event streams cost a socket and a
// little memory each, never a thread. Each connection reads its header and then its body
// within a time-out and a byte limit; past them it is answered (413, 431) or closed.
//
// Routes are named handlers: `get("/tilesets", handler)` for one address,
// `getUnder("/tiles/", handler)` for every address below a folder. A handler that may
// wait (a database, the console's session) runs on the server's worker thread, the others
// on the connection's own thread. A gate sees each request before its route.
//
// Event streams: `stream(path, opener)` holds the connection open; `broadcast(number,
// text)` sends a text to every stream opened before it. A stream whose client does not
// read is closed once its queued bytes pass a limit, so a stalled page costs nothing more.
//
// Thread-safety: add routes and the gate before start(); broadcast(), streams() and stop()
// from any thread; handlers and the gate from the server's threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fv {
namespace tools {
namespace http {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target up to its "?", as sent
  std::string query;   // after the "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The header's value (names in any case); empty when it is not sent.
  std::string header(std::string_view name) const;
  // The query's parameter as sent (no decoding); empty when it is not there.
  std::string parameter(std::string_view name) const;
};

// Bytes kept in an anonymous file in memory, which an answer hands to the kernel to send
// (sendfile) rather than copying them through this process, as a web server sends a
// file: for what is sent again and again, such as tiles.
class MemoryFile {
 public:
  // Null when the file cannot be made.
  static std::shared_ptr<const MemoryFile> make(const std::string& bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return m_fd; }
  size_t size() const { return m_size; }

 private:
  MemoryFile(int fd, size_t size) : m_fd(fd), m_size(size) {}
  int m_fd;
  size_t m_size;
};

struct Reply {
  int status = 200;
  std::string type;
  // Shared, so that a buffer kept for many requests (a tile, the map image) is sent as it
  // is, never copied.
  std::shared_ptr<const std::string> body;
  std::shared_ptr<const MemoryFile> file;  // sent instead of `body` when set
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply text(int status, std::string text);
  static Reply json(std::string text);
  static Reply bytes(std::shared_ptr<const std::string> body, std::string type,
                     std::string cache_control);
  static Reply sent(std::shared_ptr<const MemoryFile> file, std::string type,
                    std::string cache_control);
  static Reply notFound();
};

struct ServerLimits {
  // From a connection's first byte (or the end of its last answer) to its whole header.
  std::chrono::milliseconds header_time{10000};
  // From the header to the whole body.
  std::chrono::milliseconds body_time{10000};
  size_t header_bytes = 8 * 1024;
  size_t body_bytes = 64 * 1024;
  // Open connections, event streams included; past it a new one is closed at once.
  size_t connections = 4096;
  // Bytes queued for an event stream whose page does not read them.
  size_t stream_queue_bytes = 1024 * 1024;
  int threads = 4;
};

// Names that HTTP compares without regard to case: header names, host names.
bool sameIgnoringCase(std::string_view a, std::string_view b);

enum class Run {
  kInline,  // on the connection's thread: quick, never waits
  kWorker,  // on the worker thread: may wait for a lock or a database
};

class Server {
 public:
  using Handler = std::function<Reply(const Request&)>;
  // A refusal, or nothing to let the request through to its route.
  using Gate = std::function<std::optional<Reply>(const Request&)>;
  // Calls `attach` once with the stream's first text; a broadcast numbered up to `last`
  // is taken as already in it. Called with the caller's own lock held, so that no event
  // falls between the first text and the attachment.
  using Attach = std::function<void(std::string first, uint64_t last)>;
  using StreamOpener = std::function<void(const Request&, const Attach& attach)>;

  explicit Server(ServerLimits limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void setGate(Gate gate);
  void get(const std::string& path, Run run, Handler handler);
  void getUnder(const std::string& folder, Run run, Handler handler);
  void post(const std::string& path, Run run, Handler handler);
  void stream(const std::string& path, StreamOpener opener);

  // Binds (port 0: any free one) and serves; false with why.
  bool start(const std::string& host, int port, std::string& why);
  void stop();
  int port() const { return m_port; }

  // Runs `task` on the worker thread.
  void background(std::function<void()> task);

  // Sends `text` to every stream opened with a last number below `number`.
  void broadcast(uint64_t number, const std::string& text);
  size_t streams() const;
  size_t connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
};

}  // namespace http
}  // namespace tools
}  // namespace fv
