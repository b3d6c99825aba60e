/*
 * Serves HTTP requests and long-lived event streams from a set of threads that each run their own
 * event loop. accept gives a new socket to the next loop, where a Connection reads a request,
 * takes it through the gate and the routes, writes the reply, and reads on or closes. Handlers run
 * on that loop or on the worker pool, which posts the reply back. broadcast posts its text to the
 * loop of each stream it is meant for. Gate and routes are read without a lock, so they must be
 * set before start.
 */
#include "http/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

namespace fv {
namespace tools {
namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

// A comment line this often keeps proxies and the page's connection check content.
constexpr auto kHeartbeat = std::chrono::seconds(15);
// In an event stream a line that begins with a colon is a comment, so the page's script gets no
// event from it.
constexpr char kHeartbeatText[] = ": still here\n\n";
// After a refusal, what the client still sends is read and dropped for this long, up to
// this much.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kLingerBytes = 1024 * 1024;

// An inline handler runs on the connection's loop and holds up the other connections there until
// it returns, so slow work belongs on the worker pool.
struct Route {
  Run run = Run::kInline;
  Server::Handler handler;
};

// Declared ahead because Server::Impl maps pointers to it, while its own methods need Impl
// complete.
class Connection;

}  // namespace

bool sameIgnoringCase(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

// The first field of that name wins. A missing header and an empty one both give an empty string.
std::string Request::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (sameIgnoringCase(h.first, name)) return h.second;
  }
  return std::string();
}

// Looks through the items between the '&' signs for the first that starts with the name and '='.
// In "a=1&b=2" the name "b" is found in the item at 4 and gives "2". The value is returned as it
// stands in the query, with percent escapes left in.
std::string Request::parameter(std::string_view name) const {
  size_t at = 0;
  // The position may equal the size, for an empty query or after a final '&'; the item is then
  // empty and the next step ends the loop.
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string_view item(query.data() + at, end - at);
    // The '=' must follow the name directly, so "id" does not match "idx=3".
    if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 &&
        item[name.size()] == '=') {
      return std::string(item.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return std::string();
}

Reply Reply::text(int status, std::string text) {
  Reply r;
  r.status = status;
  r.type = "text/plain; charset=utf-8";
  r.body = std::make_shared<const std::string>(std::move(text));
  return r;
}

Reply Reply::json(std::string text) {
  Reply r;
  r.type = "application/json";
  r.body = std::make_shared<const std::string>(std::move(text));
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

Reply Reply::bytes(std::shared_ptr<const std::string> body, std::string type,
                   std::string cache_control) {
  Reply r;
  r.type = std::move(type);
  r.body = std::move(body);
  if (!cache_control.empty()) r.headers.emplace_back("Cache-Control", std::move(cache_control));
  return r;
}

Reply Reply::sent(std::shared_ptr<const MemoryFile> file, std::string type,
                  std::string cache_control) {
  // The body stays null; it is the file that sends the reply through answerFile.
  Reply r = bytes(nullptr, std::move(type), std::move(cache_control));
  r.file = std::move(file);
  return r;
}

Reply Reply::notFound() { return text(404, "not found\n"); }

// Puts the bytes into an anonymous file in memory, so that sendfile can pass them to a socket
// without a copy through this process. The result is null when the file cannot be made or filled,
// and callers must expect that.
std::shared_ptr<const MemoryFile> MemoryFile::make(const std::string& bytes) {
  const int fd = memfd_create("fvconsole-answer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write may take only part of the bytes, hence the loop. Zero counts as a failure too, or
    // the loop might not end.
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    written += static_cast<size_t>(n);
  }
  return std::shared_ptr<const MemoryFile>(new MemoryFile(fd, bytes.size()));
}

// The file is shared by pointer, so this runs only when the last reply that holds it is gone, not
// during a send.
MemoryFile::~MemoryFile() { ::close(m_fd); }

// One event loop for each thread, each with its own connections: no strands, no lock
// between the threads on the way of a request (one loop shared by every thread made the
// threads take turns at it, and the slowest answers several times slower).
std::vector<std::unique_ptr<asio::io_context>> makeLoops(int threads) {
  std::vector<std::unique_ptr<asio::io_context>> loops;
  // At least one loop even for a count of 0, as the acceptor and the heartbeat live on the first.
  // The hint of 1 tells Asio that one thread runs each loop.
  for (int i = 0; i < std::max(1, threads); ++i)
    loops.push_back(std::make_unique<asio::io_context>(1));
  return loops;
}

struct Server::Impl {
  explicit Impl(ServerLimits l) : limits(l), loops(makeLoops(l.threads)) {}

  ServerLimits limits;
  // Declared before the event loops: connections that they still hold when they are
  // destroyed count themselves out of these.
  std::atomic<size_t> open{0};
  std::atomic<bool> stopping{false};
  // Guards the map and also each connection's m_streamFrom, which send reads from other threads.
  mutable std::mutex streams_mutex;
  // Weak, so that the map keeps no connection alive; the destructor of a stream's connection
  // removes its entry.
  std::map<Connection*, std::weak_ptr<Connection>> streams;

  Gate gate;
  std::map<std::string, Route> gets;
  std::map<std::string, Route> posts;
  // Kept in order of registration: the first folder that matches a path wins.
  std::vector<std::pair<std::string, Route>> unders;
  std::map<std::string, StreamOpener> stream_routes;

  std::vector<std::unique_ptr<asio::io_context>> loops;
  // Without these, run would return as soon as a loop had nothing pending, and its thread would
  // end.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::atomic<size_t> next_loop{0};
  // Commands wait for the session and for Regento; more than one, so that an image or a
  // tile list is not held behind them.
  asio::thread_pool worker{4};
  // Acceptor and timer refer to the first loop, so they must stay declared after the loops, to be
  // built later and destroyed sooner.
  tcp::acceptor acceptor{*loops[0]};
  asio::steady_timer heartbeat{*loops[0]};
  std::vector<std::thread> threads;

  void accept();
  void beat();
  void send(uint64_t number, const std::shared_ptr<const std::string>& text);
};

namespace {

// One client's socket with its requests or its stream. Each pending operation holds a shared
// pointer to it, so it lives until the last callback is done. Its state has no lock because it is
// used on its own loop; other threads reach it through start and deliver, which pass work to that
// loop, through streamFrom, and through a worker's handler that reads m_request.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, tcp::socket socket)
      : m_server(server), m_stream(std::move(socket)), m_sendTimer(m_stream.get_executor()) {
    ++m_server.open;
  }
  ~Connection() {
    --m_server.open;
    if (m_isStream) {
      // Only streams have an entry in the map, so other connections end without taking this lock.
      std::lock_guard<std::mutex> lock(m_server.streams_mutex);
      m_server.streams.erase(this);
    }
  }

  void start() {
    // accept's callback runs on the first loop, which may not be this connection's; reading must
    // begin on its own.
    asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
  }

  // From any thread: the text is queued on the connection's own loop.
  void deliver(std::shared_ptr<const std::string> text) {
    asio::post(m_stream.get_executor(),
               [self = shared_from_this(), text = std::move(text)] { self->queue(text); });
  }

  // On the connection's own loop.
  void queue(std::shared_ptr<const std::string> text) {
    if (m_closed) return;
    // Counts what is waiting and what is being written; a text is subtracted only once it has gone
    // out.
    m_queuedBytes += text->size();
    if (m_queuedBytes > m_server.limits.stream_queue_bytes) {
      // The page does not read; it opens a new stream when it comes back.
      close();
      return;
    }
    m_queue.push_back(std::move(text));
    // One write at a time, or the bytes of two texts could mix on the socket. A write under way
    // takes up the new text when it ends.
    if (!m_writing) writeQueued();
  }

  // Read under the server's stream lock.
  uint64_t streamFrom() const { return m_streamFrom; }

  void close() {
    if (m_closed) return;
    // Closing the socket ends its pending operations with an error, and their callbacks call close
    // again; the flag makes those calls do nothing.
    m_closed = true;
    ErrorCode ec;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    m_stream.socket().close(ec);
  }

 private:
  void readHeader() {
    // A parser serves one message only, so each request gets a new one. m_buffer is kept, as it
    // may already hold the start of the next request.
    m_parser.emplace();
    m_parser->header_limit(static_cast<uint32_t>(m_server.limits.header_bytes));
    m_parser->body_limit(static_cast<uint64_t>(m_server.limits.body_bytes));
    // On a connection kept open this also limits how long it may sit idle between two requests.
    m_stream.expires_after(m_server.limits.header_time);
    bhttp::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](ErrorCode ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(ErrorCode ec) {
    if (ec == bhttp::error::header_limit) return refuse(431, "the header is too large\n");
    // The parser refuses a stated length past the limit with the header already.
    if (ec == bhttp::error::body_limit) {
      return refuse(413, "the body is larger than this console takes\n");
    }
    if (ec) return close();  // the client left, took too long or sent no HTTP
    const auto length = m_parser->content_length();
    // Refused before a byte of it is read.
    if (length && *length > m_server.limits.body_bytes) {
      return refuse(413, "the body is larger than this console takes\n");
    }
    // A chunked body states no length in the header; the parser's own limit stops it during this
    // read, and onBody refuses it.
    m_stream.expires_after(m_server.limits.body_time);
    bhttp::async_read(m_stream, m_buffer, *m_parser,
                      [self = shared_from_this()](ErrorCode e, size_t) { self->onBody(e); });
  }

  void onBody(ErrorCode ec) {
    if (ec == bhttp::error::body_limit) {
      return refuse(413, "the body is larger than this console takes\n");
    }
    if (ec) return close();
    auto& message = m_parser->get();
    m_keepAlive = message.keep_alive();
    m_request = Request();
    m_request.method = std::string(message.method_string());
    const std::string_view target(message.target().data(), message.target().size());
    const size_t mark = target.find('?');
    // Split at the first '?': "/a?x=1" gives the path "/a" and the query "x=1". Without one, mark
    // is npos and the path is the whole target.
    m_request.path = std::string(target.substr(0, mark));
    if (mark != std::string_view::npos) m_request.query = std::string(target.substr(mark + 1));
    for (const auto& field : message) {
      m_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    m_request.body = std::move(message.body());
    dispatch();
  }

  // The gate sees every complete request first, whatever its path or method. A GET then tries the
  // streams, the exact paths and the folders, in that order.
  void dispatch() {
    if (m_server.gate) {
      std::optional<Reply> refusal = m_server.gate(m_request);
      if (refusal) return answer(std::move(*refusal));
    }
    const Route* route = nullptr;
    if (m_request.method == "GET") {
      const auto streamed = m_server.stream_routes.find(m_request.path);
      if (streamed != m_server.stream_routes.end()) return openStream(streamed->second);
      const auto exact = m_server.gets.find(m_request.path);
      if (exact != m_server.gets.end()) {
        route = &exact->second;
      } else {
        for (const auto& under : m_server.unders) {
          // A plain comparison of the beginning: the folder "/a/" takes "/a/b" but not "/ab".
          if (m_request.path.compare(0, under.first.size(), under.first) == 0) {
            route = &under.second;
            break;
          }
        }
      }
    } else if (m_request.method == "POST") {
      const auto exact = m_server.posts.find(m_request.path);
      if (exact != m_server.posts.end()) route = &exact->second;
    } else {
      // The client may not expect a body with this answer, as with HEAD; on a connection kept open
      // it could take those bytes for the start of the next answer.
      m_keepAlive = false;
      return answer(Reply::text(405, "this console takes GET and POST only\n"));
    }
    if (route == nullptr) return answer(Reply::notFound());
    if (route->run == Run::kInline) return answer(route->handler(m_request));
    // Nothing more is read from the client until the answer is written, so m_request does not
    // change under the handler. The reply goes back to the connection's loop, which alone may
    // touch the writing state. route points into the server's tables, another reason not to add
    // routes while it runs.
    asio::post(m_server.worker, [self = shared_from_this(), route] {
      Reply reply = route->handler(self->m_request);
      asio::post(self->m_stream.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->answer(std::move(reply)); });
    });
  }

  void refuse(int status, const char* text) {
    m_keepAlive = false;  // what is left of the request is never read
    answer(Reply::text(status, text));
  }

  void answer(Reply reply) {
    m_reply = std::move(reply);
    // Decided once, so that what the header tells the client and what onWritten does agree even if
    // the server begins to stop in between.
    m_answerKeepAlive = m_keepAlive && !m_server.stopping;
    if (m_reply.file) return answerFile();
    if (!m_reply.body) m_reply.body = std::make_shared<const std::string>();
    m_response.emplace();
    m_response->version(11);
    m_response->result(static_cast<unsigned>(m_reply.status));
    if (!m_reply.type.empty()) m_response->set(bhttp::field::content_type, m_reply.type);
    m_response->set("X-Content-Type-Options", "nosniff");
    // set replaces a field of the same name, so a reply's own headers win over the two above.
    for (const auto& h : m_reply.headers) m_response->set(h.first, h.second);
    // Only points at the bytes, which saves a copy for each client; m_reply must hold them until
    // onWritten.
    m_response->body() = beast::span<const char>(m_reply.body->data(), m_reply.body->size());
    m_response->keep_alive(m_answerKeepAlive);
    m_response->prepare_payload();
    // A client that does not read its answer is dropped like one that does not send.
    m_stream.expires_after(m_server.limits.body_time);
    bhttp::async_write(m_stream, *m_response,
                       [self = shared_from_this()](ErrorCode ec, size_t) { self->onWritten(ec); });
  }

  // The header by the serializer, then the file's bytes by the kernel.
  void answerFile() {
    m_fileHead.emplace();
    m_fileHead->version(11);
    m_fileHead->result(static_cast<unsigned>(m_reply.status));
    if (!m_reply.type.empty()) m_fileHead->set(bhttp::field::content_type, m_reply.type);
    m_fileHead->set("X-Content-Type-Options", "nosniff");
    for (const auto& h : m_reply.headers) m_fileHead->set(h.first, h.second);
    m_fileHead->keep_alive(m_answerKeepAlive);
    // The message has an empty body as far as the serializer knows, so the length of the bytes
    // that sendFile adds is stated here.
    m_fileHead->content_length(m_reply.file->size());
    m_fileHeadWriter.emplace(*m_fileHead);
    m_stream.expires_after(m_server.limits.body_time);
    bhttp::async_write_header(
        m_stream, *m_fileHeadWriter, [self = shared_from_this()](ErrorCode ec, size_t) {
          if (ec) return self->onWritten(ec);
          self->m_sent = 0;
          // The file needs a deadline of its own, because sendfile and the waits on the bare
          // socket bypass the stream's timer. It covers the whole file and is not renewed when
          // some bytes get through.
          self->m_sendUntil = std::chrono::steady_clock::now() + self->m_server.limits.body_time;
          self->sendFile();
        });
  }

  // Sends until the socket takes no more, then returns and is called again when there is room,
  // going on from m_sent. If the first round of a 300000-byte file gets 200000 bytes out, the next
  // starts at offset 200000.
  void sendFile() {
    const size_t size = m_reply.file->size();
    auto& socket = m_stream.socket();
    ErrorCode ec;
    // In blocking mode a slow client would stop this loop's thread, and with it every other
    // connection on the loop.
    socket.native_non_blocking(true, ec);
    while (!ec && m_sent < size) {
      // sendfile advances this local value and leaves the file's own position alone, so several
      // connections can send one file at the same time.
      off_t offset = static_cast<off_t>(m_sent);
      const ssize_t n =
          ::sendfile(socket.native_handle(), m_reply.file->fd(), &offset, size - m_sent);
      if (n > 0) {
        m_sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (std::chrono::steady_clock::now() > m_sendUntil) break;  // it does not read
        // Until the socket takes more, within the time an answer has.
        m_sendTimer.expires_at(m_sendUntil);
        m_sendTimer.async_wait([self = shared_from_this()](ErrorCode e) {
          // A cancelled timer also calls back, with an error, and must not close a connection that
          // is making progress.
          if (!e) self->close();
        });
        socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](ErrorCode e) {
          self->m_sendTimer.cancel();
          if (e) return self->close();
          self->sendFile();
        });
        return;
      }
      break;
    }
    // The header has promised the full size, so after a short send the connection cannot carry
    // another answer.
    if (m_sent < size) return close();
    m_fileHeadWriter.reset();
    m_fileHead.reset();
    onWritten(ErrorCode());
  }

  void onWritten(ErrorCode ec) {
    const bool again = !ec && m_answerKeepAlive;
    // Released before m_reply, whose bytes its span points at.
    m_response.reset();
    m_reply = Reply();
    if (again) return readHeader();
    if (ec) return close();
    // Closing with the client's bytes still unread would reset the connection, and the
    // client could lose the answer: the sending side is closed first, then what still
    // arrives is read and dropped, for a short while and a bounded amount.
    ErrorCode ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once and not renewed by drain, so it bounds all of the reading together rather than each
    // read.
    m_stream.expires_after(kLinger);
    m_drained = 0;
    drain();
  }

  void drain() {
    m_stream.async_read_some(asio::buffer(m_discard),
                             [self = shared_from_this()](ErrorCode ec, size_t n) {
                               self->m_drained += n;
                               // The client closing its side arrives here as an error too, which
                               // is the usual end.
                               if (ec || self->m_drained > kLingerBytes) return self->close();
                               self->drain();
                             });
  }

  // The opener must call the function it is given before it returns, since that function writes to
  // locals of this one. An opener that does not call it declines the stream, and the client gets
  // 404.
  void openStream(const Server::StreamOpener& opener) {
    bool attached = false;
    std::string first;
    opener(m_request, [&](std::string text, uint64_t last) {
      // Number and map entry are set under the lock that send takes, so send finds either no
      // stream or one whose starting number is known.
      std::lock_guard<std::mutex> lock(m_server.streams_mutex);
      m_streamFrom = last;
      m_isStream = true;
      m_server.streams.emplace(this, weak_from_this());
      first = std::move(text);
      attached = true;
    });
    if (!attached) return answer(Reply::notFound());
    // A stream has no time limit; a client that stops reading is dropped by the queue's byte limit
    // instead.
    m_stream.expires_never();
    m_head.emplace();
    m_head->version(11);
    m_head->result(bhttp::status::ok);
    m_head->set(bhttp::field::content_type, "text/event-stream");
    m_head->set(bhttp::field::cache_control, "no-cache");
    m_head->set("X-Content-Type-Options", "nosniff");
    // The stream ends with the connection: no length, no chunks.
    m_head->keep_alive(false);
    m_headWriter.emplace(*m_head);
    // Set before the header goes out, so texts delivered meanwhile only join the queue, behind the
    // first one.
    m_writing = true;
    m_queue.push_back(std::make_shared<const std::string>(std::move(first)));
    // Assigned, not added: deliver posts to this loop, which is busy here, so nothing else can be
    // queued yet. The first text is not held to the limit itself but counts for those after it.
    m_queuedBytes = m_queue.back()->size();
    bhttp::async_write_header(m_stream.socket(), *m_headWriter,
                              [self = shared_from_this()](ErrorCode ec, size_t) {
                                if (ec) return self->close();
                                self->writeQueued();
                              });
    // Runs beside the writes; without it a page that left would be noticed only when a later write
    // failed.
    watchClose();
  }

  // The page sends nothing on a stream: a read that ends means it has gone.
  void watchClose() {
    m_stream.socket().async_read_some(asio::buffer(m_discard),
                                      [self = shared_from_this()](ErrorCode ec, size_t) {
                                        if (ec) return self->close();
                                        self->watchClose();
                                      });
  }

  void writeQueued() {
    if (m_closed || m_queue.empty()) {
      m_writing = false;
      return;
    }
    m_writing = true;
    // The text stays at the front of the queue until it is written, because the buffer only points
    // at its bytes.
    asio::async_write(m_stream.socket(), asio::buffer(*m_queue.front()),
                      [self = shared_from_this()](ErrorCode ec, size_t) {
                        if (ec) return self->close();
                        self->m_queuedBytes -= self->m_queue.front()->size();
                        self->m_queue.pop_front();
                        self->writeQueued();
                      });
  }

  Server::Impl& m_server;
  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
  Request m_request;
  Reply m_reply;
  std::optional<bhttp::response<bhttp::span_body<const char>>> m_response;
  // What the client asked for, cleared by a refusal; m_answerKeepAlive is what the answer then
  // told it.
  bool m_keepAlive = false;
  bool m_answerKeepAlive = false;
  bool m_closed = false;
  std::optional<bhttp::response<bhttp::empty_body>> m_fileHead;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> m_fileHeadWriter;
  size_t m_sent = 0;
  std::chrono::steady_clock::time_point m_sendUntil;
  asio::steady_timer m_sendTimer;

  bool m_isStream = false;
  uint64_t m_streamFrom = 0;
  std::optional<bhttp::response<bhttp::empty_body>> m_head;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> m_headWriter;
  std::deque<std::shared_ptr<const std::string>> m_queue;
  size_t m_queuedBytes = 0;
  bool m_writing = false;
  size_t m_drained = 0;
  // Filled by drain and watchClose and never looked at.
  char m_discard[4096];
};

}  // namespace

void Server::Impl::accept() {
  // Loops are taken in turn: with 4 loops, accepts 0 to 5 go to loops 0, 1, 2, 3, 0, 1. The socket
  // is bound to its loop here and stays there.
  asio::io_context& loop = *loops[next_loop++ % loops.size()];
  acceptor.async_accept(loop, [this](ErrorCode ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (!ec) {
      // Above the limit the client is dropped without an answer. The count falls when a Connection
      // is destroyed, so one still draining holds its place.
      if (open >= limits.connections) {
        ErrorCode ignored;
        socket.close(ignored);
      } else {
        // An answer's last segment goes out at once, not after the peer's acknowledgement.
        ErrorCode ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Connection>(*this, std::move(socket))->start();
      }
    }
    // Repeated after a failed accept as well, or a single error would end the listening.
    accept();
  });
}

void Server::Impl::beat() {
  heartbeat.expires_after(kHeartbeat);
  heartbeat.async_wait([this](ErrorCode ec) {
    if (ec || stopping) return;
    send(0, std::make_shared<const std::string>(kHeartbeatText));
    beat();
  });
}

// Number 0 goes to every stream, as the heartbeat does. Any other goes only to streams that
// started before it: one opened with 7 as its last number skips 7 and gets 8.
void Server::Impl::send(uint64_t number, const std::shared_ptr<const std::string>& text) {
  std::lock_guard<std::mutex> lock(streams_mutex);
  for (const auto& s : streams) {
    std::shared_ptr<Connection> c = s.second.lock();
    if (!c || (number != 0 && number <= c->streamFrom())) continue;
    c->deliver(text);
  }
}

Server::Server(ServerLimits limits) : m_impl(std::make_unique<Impl>(limits)) {}

Server::~Server() { stop(); }

void Server::setGate(Gate gate) { m_impl->gate = std::move(gate); }

void Server::get(const std::string& path, Run run, Handler handler) {
  // A second handler for the same path replaces the first, unlike in getUnder, where the earlier
  // one keeps winning.
  m_impl->gets[path] = Route{run, std::move(handler)};
}

void Server::getUnder(const std::string& folder, Run run, Handler handler) {
  m_impl->unders.emplace_back(folder, Route{run, std::move(handler)});
}

void Server::post(const std::string& path, Run run, Handler handler) {
  m_impl->posts[path] = Route{run, std::move(handler)};
}

void Server::stream(const std::string& path, StreamOpener opener) {
  m_impl->stream_routes[path] = std::move(opener);
}

bool Server::start(const std::string& host, int port, std::string& why) {
  Impl& s = *m_impl;
  // Each open connection and each kept answer is a file descriptor: as many as the system
  // lets this process have, not the shell's default of 1024.
  rlimit files{};
  // Raises the soft limit to the hard one, which needs no privilege. A failure is ignored and the
  // server runs with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  ErrorCode ec;
  // make_address reads numeric addresses and looks up no names, so "localhost" is replaced by hand
  // and other names are refused.
  const asio::ip::address address =
      asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    why = "cannot listen on " + host + ": not an address (" + ec.message() + ")";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  s.acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted console bind its port while old connections on it are still in the system's
  // closing wait.
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = "cannot listen on " + host + ":" + std::to_string(port) + " (" + ec.message() + ")";
    return false;
  }
  // Read back from the socket, since for port 0 the system chooses the number.
  m_port = s.acceptor.local_endpoint().port();
  // These two only queue work; nothing runs before the threads below call run, so the setup needs
  // no lock.
  s.accept();
  s.beat();
  for (auto& loop : s.loops) {
    s.keep_running.push_back(asio::make_work_guard(*loop));
    asio::io_context* l = loop.get();
    s.threads.emplace_back([l] { l->run(); });
  }
  return true;
}

// Only the first call does the work, so the destructor may follow an explicit stop. It joins the
// server's threads and must not be called from one of them, such as from a handler.
void Server::stop() {
  Impl& s = *m_impl;
  if (s.stopping.exchange(true)) return;
  asio::post(*s.loops[0], [&s] {
    ErrorCode ec;
    s.acceptor.close(ec);
    s.heartbeat.cancel();
  });
  s.keep_running.clear();
  // run returns without waiting for what is pending, so open streams do not delay the joins. The
  // callbacks left over are freed with the loops, and their connections with them.
  for (auto& loop : s.loops) loop->stop();
  for (std::thread& t : s.threads) t.join();
  s.threads.clear();
  s.worker.stop();
  // Waits for a handler that is already running. Its reply is posted to a loop that no longer
  // runs, so it is not sent.
  s.worker.join();
}

void Server::broadcast(uint64_t number, const std::string& text) {
  // All streams share this one string, which lives until the last of them has written it.
  m_impl->send(number, std::make_shared<const std::string>(text));
}

// Shares the worker's four threads with the handlers that do not run inline, so long tasks can
// hold those up.
void Server::background(std::function<void()> task) { asio::post(m_impl->worker, std::move(task)); }

size_t Server::streams() const {
  std::lock_guard<std::mutex> lock(m_impl->streams_mutex);
  return m_impl->streams.size();
}

size_t Server::connections() const { return m_impl->open; }

}  // namespace http
}  // namespace tools
}  // namespace fv
