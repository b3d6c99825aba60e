// The web console as a browser, another site and another local user meet it, through
// the real fvconsole --http on loopback: what the other site's page and a name of its own
// pointed at loopback send, a request without the token, slow clients, a thousand event
// streams and an oversize body are each refused or held at no cost to the others, and the
// console keeps serving the operator's page all along. This test is every client, over
// plain sockets, so that it sends exactly the bytes a browser or an attacker would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_run.h"

using fvtest::ChildProcess;
using fvtest::Line;
using fvtest::Ms;

namespace {

// Reads until `done` holds of what arrived or the peer closes; nullopt when neither came
// within `wait` (a bound for a console that hangs, not a time the test measures).
std::optional<std::string> readFor(int fd, Ms wait,
                                   const std::function<bool(const std::string&)>& done) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buffer[8192];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
    if (done(got)) return got;
  }
}

std::optional<std::string> readUntilClosed(int fd, Ms wait) {
  return readFor(fd, wait, [](const std::string&) { return false; });
}

// The status code of one request on a connection of its own; -1 without an answer.
int statusOf(int port, const std::string& request) {
  const int fd = fvtest::connectLoopback(port);
  if (fd < 0) return -1;
  std::optional<std::string> answer;
  if (fvtest::sendAll(fd, request)) answer = readUntilClosed(fd, Ms(10000));
  close(fd);
  if (!answer || answer->compare(0, 9, "HTTP/1.1 ") != 0 || answer->size() < 12) return -1;
  return std::stoi(answer->substr(9, 3));
}

class ConsoleWebSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = run_.makeCRoot(FV_SOURCE_DIR, {});
    run_.enter();
    ASSERT_TRUE(run_.waitReady(Ms(10000)));
    std::vector<std::string> args = fvtest::wholeSystemOptions(FV_SOURCE_DIR, run_.address(), c_);
    args.insert(args.end(), {"--http", "127.0.0.1:0"});
    console_ = std::make_unique<ChildProcess>(FV_CONSOLE, args, run_.dir() + "/fvconsole.err");
    Line line;
    ASSERT_TRUE(
        console_->waitLineStartingWith("web console at http://127.0.0.1:", Ms(20000), &line));
    // "web console at http://127.0.0.1:PORT/?token=TOKEN": loopback prints its token too.
    const std::string url =
        line.text.substr(std::string("web console at http://127.0.0.1:").size());
    port_ = std::stoi(url);
    const size_t at = url.find("/?token=");
    ASSERT_NE(at, std::string::npos) << line.text;
    token_ = url.substr(at + 8);
    ASSERT_EQ(token_.size(), 64u) << line.text;
    host_ = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  }

  void TearDown() override {
    if (console_) {
      console_->signal(SIGTERM);
      console_->wait(Ms(10000));
    }
    console_.reset();
    run_.end(HasFailure());
  }

  std::string get(const std::string& path, const std::string& headers = "") const {
    return "GET " + path + " HTTP/1.1\r\n" + host_ + headers + "Connection: close\r\n\r\n";
  }
  std::string cookie() const { return "Cookie: fvconsole_token=" + token_ + "\r\n"; }
  std::string post(const std::string& body, const std::string& headers) const {
    return "POST /command HTTP/1.1\r\n" + host_ + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  }
  // As the operator's page posts a request.
  std::string pagePost(const std::string& line) const {
    return post("{\"line\":\"" + line + "\"}", "X-Console-Token: " + token_ +
                                                   "\r\nContent-Type: application/json\r\n"
                                                   "Origin: http://127.0.0.1:" +
                                                   std::to_string(port_) + "\r\n");
  }
  // The page, its state and a tile address, all answered as they should be now.
  void stillServes() {
    EXPECT_EQ(statusOf(port_, get("/", cookie())), 200);
    EXPECT_EQ(statusOf(port_, get("/tilesets", cookie())), 200);
    EXPECT_EQ(statusOf(port_, get("/tiles/1/aerial/20/0/0.png", cookie())), 404);
  }

  fvtest::SystemRun run_;
  std::string c_;
  std::unique_ptr<ChildProcess> console_;
  int port_ = 0;
  std::string token_;
  std::string host_;
};

TEST_F(ConsoleWebSecurity, OnlyTheOperatorsPageIsServedAndObeyed) {
  // Another local user: loopback, but no token.
  EXPECT_EQ(statusOf(port_, get("/")), 403);
  EXPECT_EQ(statusOf(port_, get("/events")), 403);
  EXPECT_EQ(statusOf(port_, post("{\"line\":\"register crawler2\"}",
                                 "Content-Type: application/json\r\n")),
            403);
  // Another site's page in the operator's browser: a form or a text, with the cookie.
  const std::string evil = "Origin: http://evil.example\r\n";
  EXPECT_EQ(
      statusOf(port_, post("register crawler2", evil + cookie() + "Content-Type: text/plain\r\n")),
      403);
  EXPECT_EQ(statusOf(port_,
                     post("line=register+crawler2",
                          evil + cookie() + "Content-Type: application/x-www-form-urlencoded\r\n")),
            403);
  // A foreign name pointed at loopback (DNS rebinding): the page's own headers, its Host.
  const std::string rebound_host = "Host: evil.example:" + std::to_string(port_) + "\r\n";
  EXPECT_EQ(
      statusOf(port_, "GET / HTTP/1.1\r\n" + rebound_host + cookie() + "Connection: close\r\n\r\n"),
      403);
  const std::string body = "{\"line\":\"register crawler2\"}";
  EXPECT_EQ(
      statusOf(port_, "POST /command HTTP/1.1\r\n" + rebound_host + "X-Console-Token: " + token_ +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body),
      403);

  // The printed address: the page with its token, and the cookie for the rest.
  const int fd = fvtest::connectLoopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(fvtest::sendAll(fd, get("/?token=" + token_)));
  const std::optional<std::string> page = readUntilClosed(fd, Ms(10000));
  close(fd);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->compare(0, 12, "HTTP/1.1 200"), 0) << *page;
  EXPECT_NE(page->find("Set-Cookie: fvconsole_token=" + token_ +
                       "; Path=/; HttpOnly; SameSite=Strict\r\n"),
            std::string::npos);
  EXPECT_NE(page->find("<meta name=\"fvconsole-token\" content=\"" + token_ + "\">"),
            std::string::npos);

  // The page's own request is carried out; none of the refused ones was.
  EXPECT_EQ(statusOf(port_, pagePost("zoom in")), 200);
  Line line;
  ASSERT_TRUE(console_->waitLine([](const std::string& s) { return s.compare(0, 4, "set ") == 0; },
                                 Ms(10000), &line));
  EXPECT_EQ(line.text, "set zoom = 0, 1");
}

// Twenty clients that send a byte every 200 ms, in the header or in the body: the
// console answers the page meanwhile, then closes each when its time is up.
TEST_F(ConsoleWebSecurity, SlowClientsHoldNothingUp) {
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    const int fd = fvtest::connectLoopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fvtest::sendAll(fd, i % 2 ? std::string("G")
                                          : "POST /command HTTP/1.1\r\n" + host_ +
                                                "X-Console-Token: " + token_ +
                                                "\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 1000\r\n\r\n{"));
    slow.push_back(fd);
  }
  stillServes();
  EXPECT_EQ(statusOf(port_, pagePost("zoom in")), 200);
  // Kept up until the console closes them (its header and body time-outs are 10 s).
  std::vector<bool> closed(slow.size(), false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  size_t left = slow.size();
  while (left > 0 && std::chrono::steady_clock::now() < until) {
    for (size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      if (!fvtest::sendAll(slow[i], i % 2 ? "E" : " ") ||
          readFor(slow[i], Ms(10), [](const std::string&) { return true; })) {
        closed[i] = true;
        --left;
      }
    }
    poll(nullptr, 0, 200);
  }
  EXPECT_EQ(left, 0u) << "slow clients the console kept";
  for (int fd : slow) close(fd);
  stillServes();
}

TEST_F(ConsoleWebSecurity, AThousandEventStreamsCostNoThreadEach) {
  std::vector<int> streams;
  for (int i = 0; i < 1000; ++i) {
    const int fd = fvtest::connectLoopback(port_);
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(fvtest::sendAll(fd, "GET /events HTTP/1.1\r\n" + host_ + cookie() + "\r\n"));
    streams.push_back(fd);
  }
  // Each is open once its first event has come.
  for (int fd : streams) {
    const std::optional<std::string> first = readFor(fd, Ms(20000), [](const std::string& s) {
      return s.find("event: hello\n") != std::string::npos;
    });
    ASSERT_TRUE(first && first->find("event: hello\n") != std::string::npos);
  }
  stillServes();
  EXPECT_EQ(statusOf(port_, pagePost("zoom in")), 200);
  for (int fd : streams) close(fd);
}

TEST_F(ConsoleWebSecurity, AnOversizeBodyIsRefusedAndNotLogged) {
  // 512 MiB said: refused on the header.
  int fd = fvtest::connectLoopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(fvtest::sendAll(fd, "POST /command HTTP/1.1\r\n" + host_ +
                                      "X-Console-Token: " + token_ +
                                      "\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 536870912\r\n\r\n{\"line\":\"zoom "));
  std::optional<std::string> answer = readUntilClosed(fd, Ms(10000));
  close(fd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->compare(0, 12, "HTTP/1.1 413"), 0) << *answer;
  // Sent in chunks with no length: refused once it passes the limit, the rest unread.
  fd = fvtest::connectLoopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(fvtest::sendAll(fd, "POST /command HTTP/1.1\r\n" + host_ +
                                      "X-Console-Token: " + token_ +
                                      "\r\nContent-Type: application/json\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk(65536, 'q');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  for (int i = 0; i < 64 && fvtest::sendAll(fd, size + chunk + "\r\n"); ++i) {
  }
  answer = readUntilClosed(fd, Ms(10000));
  close(fd);
  ASSERT_TRUE(answer);
  // The client may see the refusal or only the closed connection, as it was still sending.
  if (!answer->empty()) {
    EXPECT_EQ(answer->compare(0, 12, "HTTP/1.1 413"), 0) << *answer;
  }
  stillServes();
  // Nothing of the body reached the log.
  EXPECT_EQ(statusOf(port_, pagePost("zoom in")), 200);
  Line line;
  ASSERT_TRUE(console_->waitLine(
      [](const std::string& s) {
        return s.find("qqqq") != std::string::npos || s.compare(0, 9, "set zoom ") == 0;
      },
      Ms(10000), &line));
  EXPECT_EQ(line.text, "set zoom = 0, 1");
}

}  // namespace
