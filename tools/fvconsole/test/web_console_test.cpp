// The web console in-process: the address, Host, Origin and token rules, the tile paths
// it will open, and the server over real HTTP on loopback: the token, the one request
// path shared with the text front end, the views as PNG, the events the page reads, and
// what a client that is slow, large or many is refused while the others are served.
#include "web_console.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/store_settings.h"
#include "stores/logic/tile_set_file.h"
#include "tests/support/loopback_socket.h"

namespace fs = std::filesystem;

namespace fv {
namespace tools {
namespace {

TEST(WebAddress, FlagTextsAreReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"8080", true, "127.0.0.1", 8080},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"[::1]:9000", true, "::1", 9000},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {":80", false, "", 0},
      {"[::1:80", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host, why;
    // Starts at a value no accepted text can give, so a port left unset shows up in the
    // comparison.
    int port = -1;
    EXPECT_EQ(parseHttpAddress(c.text, host, port, why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

TEST(WebAddress, OnlyLoopbackGoesWithoutAToken) {
  for (const char* h : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(isLoopback(h)) << h;
  for (const char* h : {"0.0.0.0", "::", "192.168.1.5", "10.0.0.1", "example.org", "128.0.0.1"})
    EXPECT_FALSE(isLoopback(h)) << h;
}

TEST(WebHost, OnlyNamesOfThisConsoleAreTaken) {
  struct Case {
    const char* host;
    bool taken;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},
      {"localhost:8080", true},
      {"LocalHost:8080", true},
      {"[::1]:8080", true},
      {"192.168.1.5:8080", true},
      {"rover-base:8080", true},
      // A foreign name that its owner points at this address (DNS rebinding).
      {"evil.example:8080", false},
      {"localhost.evil.example:8080", false},
      {"rover-base.evil.example:8080", false},
      {"127.0.0.1:8081", false},
      {"127.0.0.1", false},  // port 80 then
      {"127.0.0.1:", false},
      {"[::1]", false},
      {"[::1:8080", false},
      {"[evil]:8080", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostAllowed(c.host, 8080, "rover-base"), c.taken) << c.host;
  EXPECT_TRUE(hostAllowed("127.0.0.1", 80, ""));
  EXPECT_FALSE(hostAllowed(":8080", 8080, ""));
}

TEST(WebHost, AnOriginMustBeThisConsolesOwn) {
  EXPECT_TRUE(originAllowed("", "127.0.0.1:8080"));
  EXPECT_TRUE(originAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
  for (const char* o : {"http://evil.example", "null", "http://127.0.0.1:8081",
                        "https://127.0.0.1:8080", "http://127.0.0.1:8080.evil.example"})
    EXPECT_FALSE(originAllowed(o, "127.0.0.1:8080")) << o;
}

TEST(WebToken, ThePageCarriesTheTokenInItsHead) {
  EXPECT_EQ(withTokenMeta("<html><head><title>x</title></head></html>", "ab12"),
            "<html><head>\n<meta name=\"fvconsole-token\" content=\"ab12\"><title>x</title></head>"
            "</html>");
  EXPECT_EQ(withTokenMeta("<p>no head</p>", "ab12"),
            "<meta name=\"fvconsole-token\" content=\"ab12\">\n<p>no head</p>");
}

// The near misses differ in the last character, are one shorter or one longer, or are empty: a
// prefix match in either direction would let one of them pass.
TEST(WebToken, OnlyTheWholeTokenIsTaken) {
  EXPECT_TRUE(sameToken("3f9a", "3f9a"));
  EXPECT_FALSE(sameToken("3f9b", "3f9a"));
  EXPECT_FALSE(sameToken("3f9", "3f9a"));
  EXPECT_FALSE(sameToken("3f9aa", "3f9a"));
  EXPECT_FALSE(sameToken("", "3f9a"));
}

TEST(WebTiles, ATileRecordNamesAFileBelowTheRootOrNone) {
  const fs::path root =
      fs::temp_directory_path() / ("fvconsole-tiles-" + std::to_string(::getpid()));
  fs::create_directories(root / "plan_1");
  fs::create_directories(root.string() + "-outside");
  fs::create_symlink(root.string() + "-outside", root / "plan_1" / "AerialPhotograph");
  const auto record = [](const std::string& folder, const std::string& name) {
    stores::TileRecord r;
    r.folderpath = folder;
    r.tilename = name;
    return r;
  };
  const std::string r = root.string();
  EXPECT_EQ(tileFile(r, record("plan_2/AerialPhotograph/20/3", "4.png"), false),
            r + "/plan_2/AerialPhotograph/20/3/4.png");
  EXPECT_EQ(tileFile(r, record("plan_2/AerialPhotograph/20/3", "4.png"), true),
            r + "/plan_2/std/20/3/4.png");
  // The store's texts are UTF-8, as the folders on disk.
  EXPECT_EQ(tileFile(r, record("20240105_圃場調査ソ_1/AerialPhotograph/20/3", "4.png"), true),
            r + "/20240105_圃場調査ソ_1/std/20/3/4.png");
  const std::vector<stores::TileRecord> refused = {
      record("../AerialPhotograph/20/3", "4.png"),
      record("/etc/AerialPhotograph", "4.png"),
      record("plan_2/AerialPhotograph/..", "x.png"),
      record("plan_2/AerialPhotograph/20", "../4.png"),
      record("plan_2/AerialPhotograph/20", ".."),
      record("plan_2/other/20/3", "4.png"),
      // A link in the tile root that leads out of it.
      record("plan_1/AerialPhotograph/20/3", "4.png"),
  };
  for (const stores::TileRecord& t : refused)
    EXPECT_EQ(tileFile(r, t, false), "") << t.folderpath << " " << t.tilename;
  fs::remove_all(root);
  fs::remove_all(root.string() + "-outside");
}

// What the server sent on fd until it closed it; nullopt when it was still open after
// `wait` (a bound for a broken server, not a time the test measures).
std::optional<std::string> readUntilClosed(int fd, std::chrono::milliseconds wait) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("fvconsole-web-test-" + std::to_string(::getpid()));
    fs::create_directories(m_root / "page");
    std::ofstream(m_root / "page/index.html") << "<html><head></head>page</html>";
    std::ofstream(m_root / "secret.png") << "not a tile";
  }
  void TearDown() override {
    m_web.reset();
    fs::remove_all(m_root);
  }
  void start(const std::string& host, const std::string& token,
             http::ServerLimits limits = http::ServerLimits(),
             std::chrono::milliseconds tile_fresh = std::chrono::seconds(1)) {
    WebSettings s;
    s.host = host;
    s.port = 0;
    s.token = token;
    s.page_root = (m_root / "page").string();
    s.tile_root = (m_root / "tiles").string();
    s.limits = limits;
    s.tile_fresh = tile_fresh;
    s.map_database = (m_root / "MapData.sqlite").string();
    SessionLimits session;
    session.take_wait = std::chrono::milliseconds(50);
    m_web = std::make_unique<WebConsole>(m_keys, m_board, m_views, session, s);
    std::string why;
    ASSERT_TRUE(m_web->start(why)) << why;
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_web->port());
    m_client->set_read_timeout(5, 0);
    // As the page's own requests go: with the cookie the printed address set.
    m_client->set_default_headers({{"Cookie", "fvconsole_token=" + m_web->token()}});
    m_stranger = std::make_unique<httplib::Client>("127.0.0.1", m_web->port());
    m_stranger->set_read_timeout(5, 0);
  }
  int status(const std::string& path) {
    auto r = m_client->Get(path.c_str());
    return r ? r->status : -1;
  }
  // As the page posts a request: JSON, with the token it read from its <meta>.
  std::string command(const std::string& line) {
    Json::Value v;
    v["line"] = line;
    auto r = m_client->Post("/command", {{"X-Console-Token", m_web->token()}},
                            Json::writeString(Json::StreamWriterBuilder(), v), "application/json");
    return r ? r->body : std::string("(no answer)");
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_web->port()); }

  fs::path m_root;
  KeyMailboxes m_keys;
  StatusBoard m_board{[](const std::string&) {}};
  ViewStore m_views;
  std::unique_ptr<WebConsole> m_web;
  std::unique_ptr<httplib::Client> m_client;
  std::unique_ptr<httplib::Client> m_stranger;  // sends no token
};

// Loopback too: another user of the machine reaches it as well as the operator.
TEST_F(WebServer, EveryRequestWantsTheTokenOnLoopbackToo) {
  for (const char* bind : {"127.0.0.1", "0.0.0.0"}) {
    start(bind, "s3cret");
    EXPECT_TRUE(m_web->needsToken());
    for (const char* path : {"/", "/events", "/map.png", "/tilesets", "/leaflet/leaflet.js",
                             "/tiles/1/aerial/20/5/7.png", "/console.js"}) {
      auto none = m_stranger->Get(path);
      ASSERT_TRUE(none) << path;
      EXPECT_EQ(none->status, 403) << path;
      EXPECT_EQ(m_stranger->Get((std::string(path) + "?token=s3cre").c_str())->status, 403) << path;
      EXPECT_EQ(m_stranger->Get(path, {{"Cookie", "fvconsole_token=s3cretX"}})->status, 403)
          << path;
    }
    EXPECT_EQ(m_stranger->Post("/command", "{\"line\":\"zoom in\"}", "application/json")->status,
              403);
    EXPECT_EQ(m_keys.zoom(), (PairKey{0, 0}));
    // The address printed at start: the page, the cookie for the rest, the token in the page
    // for its requests.
    auto page = m_stranger->Get("/?token=s3cret");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body,
              "<html><head>\n<meta name=\"fvconsole-token\" content=\"s3cret\"></head>page</html>");
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              "fvconsole_token=s3cret; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(m_stranger->Get("/tilesets", {{"Cookie", "a=b; fvconsole_token=s3cret"}})->status,
              200);
    EXPECT_EQ(m_stranger->Get("/tilesets", {{"X-Console-Token", "s3cret"}})->status, 200);
    m_web.reset();
  }
}

TEST_F(WebServer, AnUnconfiguredTokenIsMadeAtStart) {
  start("127.0.0.1", "");
  EXPECT_EQ(m_web->token().size(), 64u);
  EXPECT_EQ(m_stranger->Get("/")->status, 403);
  EXPECT_EQ(m_stranger->Get(("/?token=" + m_web->token()).c_str())->status, 200);
}

// What another site's page can make the operator's browser send, and what a name of
// another site pointed at loopback brings: each refused, even with the token.
TEST_F(WebServer, OnlyThePagesOwnRequestsAreCarriedOut) {
  start("127.0.0.1", "s3cret");
  const httplib::Headers token = {{"X-Console-Token", "s3cret"}};
  const auto post = [&](const httplib::Headers& headers, const std::string& body,
                        const std::string& type) {
    auto r = m_stranger->Post("/command", headers, body, type.c_str());
    return r ? r->status : -1;
  };
  const std::string json = "{\"line\":\"register crawler2\"}";
  // A form or a text from another site carries the cookie at most, never the header.
  EXPECT_EQ(post({{"Cookie", "fvconsole_token=s3cret"}}, json, "application/json"), 403);
  EXPECT_EQ(post({{"Cookie", "fvconsole_token=s3cret"}}, "register crawler2", "text/plain"), 403);
  EXPECT_EQ(post(token, "register crawler2", "text/plain"), 403);
  EXPECT_EQ(post(token, "line=register+crawler2", "application/x-www-form-urlencoded"), 403);
  EXPECT_EQ(post(token, "--b\r\n\r\nregister crawler2\r\n--b--", "multipart/form-data; boundary=b"),
            403);
  EXPECT_EQ(post({{"X-Console-Token", "s3cret"}, {"Origin", "http://evil.example"}}, json,
                 "application/json"),
            403);
  EXPECT_EQ(post({{"X-Console-Token", "s3cret"}, {"Origin", "null"}}, json, "application/json"),
            403);
  EXPECT_EQ(post({{"X-Console-Token", "s3cret"},
                  {"Host", "evil.example:" + std::to_string(m_web->port())}},
                 json, "application/json"),
            403);
  auto rebound =
      m_client->Get("/tilesets", {{"Host", "evil.example:" + std::to_string(m_web->port())}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(m_keys.registerText(), std::string());
  // Not a request: refused before any command runs.
  EXPECT_EQ(post(token, "{\"line\": 5}", "application/json"), 400);
  EXPECT_EQ(post(token, "{\"line\":", "application/json"), 400);
  // The page's own: its origin, its type, its header.
  EXPECT_EQ(post({{"X-Console-Token", "s3cret"}, {"Origin", "http://" + host()}},
                 "{\"line\":\"zoom in\"}", "application/json; charset=utf-8"),
            200);
  EXPECT_EQ(m_keys.zoom(), (PairKey{0, 1}));
}

// Connections that send their header or body a byte at a time hold nothing but their
// socket, and are closed when their time is up; the page is served all along.
TEST_F(WebServer, SlowClientsAreClosedAndOthersServed) {
  http::ServerLimits limits;
  limits.header_time = std::chrono::milliseconds(300);
  limits.body_time = std::chrono::milliseconds(300);
  start("127.0.0.1", "s3cret", limits);
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    const int fd = fvtest::connectLoopback(m_web->port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
    ASSERT_TRUE(fvtest::sendAll(fd, i % 2
                                        ? "G"
                                        : "POST /command HTTP/1.1\r\nHost: " + host() +
                                              "\r\nX-Console-Token: s3cret\r\nContent-Type: "
                                              "application/json\r\nContent-Length: 100\r\n\r\n{"));
  }
  EXPECT_EQ(status("/tilesets"), 200);
  EXPECT_EQ(command("zoom in"), "{\"code\":0,\"lines\":[\"set zoom = 0, 1\"]}");
  for (int fd : slow) {
    fvtest::sendAll(fd, "E");
    EXPECT_TRUE(readUntilClosed(fd, std::chrono::seconds(10)).has_value());
    close(fd);
  }
  EXPECT_EQ(status("/tilesets"), 200);
}

TEST_F(WebServer, AnOversizeBodyIsRefusedUnreadAndNotLogged) {
  http::ServerLimits limits;
  limits.body_bytes = 1024;
  start("127.0.0.1", "s3cret", limits);
  ScopedLogCapture log;
  // Said to be 512 MiB: refused on its header, before a byte of it is read.
  const int fd = fvtest::connectLoopback(m_web->port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(fvtest::sendAll(
      fd, "POST /command HTTP/1.1\r\nHost: " + host() +
              "\r\nX-Console-Token: s3cret\r\nContent-Type: "
              "application/json\r\nContent-Length: 536870912\r\n\r\n{\"line\":\"x"));
  const std::optional<std::string> answer = readUntilClosed(fd, std::chrono::seconds(10));
  close(fd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->compare(0, 12, "HTTP/1.1 413"), 0) << *answer;
  // Sent in chunks, with no length to refuse it by: refused when it passes the limit.
  const std::string big = "{\"line\":\"zoom " + std::string(2000, 'x') + "\"}";
  httplib::Headers chunked = {{"X-Console-Token", "s3cret"}};
  auto r = m_client->Post(
      "/command", chunked,
      [&](size_t offset, httplib::DataSink& sink) {
        sink.write(big.data() + offset, std::min<size_t>(500, big.size() - offset));
        if (offset + 500 >= big.size()) sink.done();
        return true;
      },
      "application/json");
  // The client may see the refusal or a closed connection, as it still sends.
  if (r) {
    EXPECT_EQ(r->status, 413);
  }
  EXPECT_EQ(log.text().find("xxxxxxxxxx"), std::string::npos) << log.text();
  EXPECT_EQ(command("zoom in"), "{\"code\":0,\"lines\":[\"set zoom = 0, 1\"]}");
}

// Each logged text of a request is cut at the logged-text limit.
TEST_F(WebServer, WhatARefusedRequestLogsIsBounded) {
  start("127.0.0.1", "s3cret");
  ScopedLogCapture log;
  const std::string path = "/" + std::string(3000, 'p');
  auto r = m_stranger->Get(path.c_str(), {{"Origin", std::string(3000, 'o')}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(log.text().find(std::string(1100, 'p')), std::string::npos);
  EXPECT_NE(log.text().find("...(3001 bytes)"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("...(3000 bytes)"), std::string::npos) << log.text();
}

// Open streams cost no thread: with a thousand open, a request and a page's file are
// still served, and an event reaches every stream.
TEST_F(WebServer, AThousandEventStreamsHoldNothingElseUp) {
  start("127.0.0.1", "s3cret");
  std::vector<int> streams;
  const std::string open =
      "GET /events HTTP/1.1\r\nHost: " + host() + "\r\nCookie: fvconsole_token=s3cret\r\n\r\n";
  for (int i = 0; i < 1000; ++i) {
    const int fd = fvtest::connectLoopback(m_web->port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(fvtest::sendAll(fd, open));
    streams.push_back(fd);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (m_web->openStreams() < 1000 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(m_web->openStreams(), 1000u);
  EXPECT_EQ(status("/"), 200);
  EXPECT_EQ(command("zoom in"), "{\"code\":0,\"lines\":[\"set zoom = 0, 1\"]}");
  StatusPoll poll;
  poll.reached = true;
  poll.mode = 2;
  m_board.polled(poll, ConsoleClock::now());
  int told = 0;
  for (int fd : streams) {
    std::string got;
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find("mode = 2 (ready)") == std::string::npos &&
           std::chrono::steady_clock::now() < by) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    if (got.find("mode = 2 (ready)") != std::string::npos) ++told;
    close(fd);
  }
  EXPECT_EQ(told, 1000);
}

TEST_F(WebServer, OnlyTileAddressesOfNumbersAreTakenAndNoStoreMeansNoTiles) {
  start("127.0.0.1", "");
  EXPECT_EQ(m_client->Get("/tilesets")->body, "[]");
  for (const char* path :
       {"/tiles/1/aerial/20/5/7.png", "/tiles/../secret.png", "/tiles/%2e%2e/aerial/20/5/7.png",
        "/tiles/1/..%2F..%2F/20/5/7.png", "/tiles/1/AerialPhotograph/20/5/7.png",
        "/tiles/1/std/20/5/7.jpg", "/console.js/../../secret.png", "/leaflet/../../../etc/passwd",
        "/tiles/1/aerial//20/5/7.png", "/tiles/1/aerial/20/5/7.png/", "/tileset/1/20/",
        "/leaflet/images/../../x.png"}) {
    EXPECT_EQ(status(path), 404) << path;
  }
}

// A tile comes from its record in the map store and its file, is served from memory, and
// follows its file when that changes or goes (looked up again each time here: the
// freshness is 0, so the test waits only for the background lookup).
TEST_F(WebServer, ATileIsServedFromItsRecordAndFollowsItsFile) {
  {
    stores::Database db;
    bool created = false;
    ASSERT_TRUE(stores::openStoreDatabase(db, (m_root / "MapData.sqlite").string(), created));
    stores::SqliteMapCatalogue catalogue(db);
    ASSERT_TRUE(catalogue.initialise());
    stores::TileSetBatch batch;
    batch.set_folder = "20240501_plan_1";
    batch.plan_name = "plan";
    batch.zoom_level = 20;
    stores::TileRecord t;
    t.tilename = "412000.png";
    t.folderpath = "20240501_plan_1/AerialPhotograph/20/931000";
    t.createdate = "2024-05-01 10:00:00";
    t.syntesispalnname = "plan";
    t.zoomlevel = 20;
    t.tilecode_x = 931000;
    t.tilecode_y = 412000;
    t.startlatitude = 36.1;
    t.startlongitude = 140.1;
    t.endlatitude = 36.09;
    t.endlongitude = 140.11;
    batch.tiles.push_back(t);
    uint32_t map_no = 0;
    ASSERT_TRUE(catalogue.registerTileSet(batch, map_no));
    ASSERT_EQ(map_no, 1u);
  }
  const fs::path aerial = m_root / "tiles/20240501_plan_1/AerialPhotograph/20/931000/412000.png";
  const fs::path standard = m_root / "tiles/20240501_plan_1/std/20/931000/412000.png";
  fs::create_directories(aerial.parent_path());
  fs::create_directories(standard.parent_path());
  std::ofstream(aerial) << "aerial one";
  std::ofstream(standard) << "standard";
  start("127.0.0.1", "s3cret", http::ServerLimits(), std::chrono::milliseconds(0));
  const auto body = [&](const char* path) {
    auto r = m_client->Get(path);
    return !r                 ? std::string("(no answer)")
           : r->status == 200 ? r->body
                              : "status " + std::to_string(r->status);
  };
  const char* kAerial = "/tiles/1/aerial/20/931000/412000.png";
  EXPECT_EQ(body(kAerial), "aerial one");
  EXPECT_EQ(body("/tiles/1/std/20/931000/412000.png"), "standard");
  EXPECT_EQ(body("/tiles/1/aerial/20/931001/412000.png"), "status 404");
  EXPECT_EQ(body("/tiles/2/aerial/20/931000/412000.png"), "status 404");
  const auto becomes = [&](const std::string& expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string got = body(kAerial);
    while (got != expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      got = body(kAerial);
    }
    return got;
  };
  std::ofstream(aerial) << "aerial two";
  EXPECT_EQ(becomes("aerial two"), "aerial two");
  fs::remove(aerial);
  EXPECT_EQ(becomes("status 404"), "status 404");
}

TEST_F(WebServer, ThePageTakesRequestsAsTheCommandLineDoesAndNothingElse) {
  start("127.0.0.1", "");
  EXPECT_EQ(command("zoom in"), "{\"code\":0,\"lines\":[\"set zoom = 0, 1\"]}");
  EXPECT_EQ(m_keys.zoom(), (PairKey{0, 1}));
  // Regento has not taken the last zoom: the new one waits, then is refused, not lost.
  EXPECT_EQ(command("zoom out"),
            "{\"code\":6,\"lines\":[\"refused: Regento has not yet taken the last zoom request "
            "(it is stopped, lost or busy), so this one is not sent\"]}");
  EXPECT_EQ(m_keys.zoom(), (PairKey{0, 1}));
  EXPECT_EQ(command("arrow view 3"),
            "{\"code\":2,\"lines\":[\"refused: arrow: DIRECTION \\\"3\\\" is not 1 or 2\"]}");
  EXPECT_EQ(command("register \"open"),
            "{\"code\":2,\"lines\":[\"refused: a \\\" is not closed\"]}");
  for (const char* line :
       {"save map /tmp/x.png", "wait", "wait 5", "arrow map up save view v.png"}) {
    EXPECT_EQ(command(line),
              "{\"code\":2,\"lines\":[\"refused: the page takes requests and status; it shows "
              "each completion and view as it arrives\"]}")
        << line;
  }
  EXPECT_EQ(m_keys.arrow(), (PairKey{0, 0}));
}

TEST_F(WebServer, ViewsArriveAsEventsAndAsPng) {
  start("127.0.0.1", "");
  EXPECT_EQ(status("/map.png"), 404);
  std::string why;
  std::vector<uint8_t> bgr(4 * 2 * 3, 0);
  bgr[0] = 255;  // the top left pixel blue
  ASSERT_TRUE(m_views.keepImage(ViewKind::kMap, 4, 2, bgr.data(), bgr.size(), why));
  m_views.keepMapStart(Position{36.5, 140.25});
  m_views.keepMapEnd(Position{36.25, 140.5});
  m_views.announce(ViewKind::kMap);
  auto png = m_client->Get("/map.png?v=1");
  ASSERT_TRUE(png);
  ASSERT_EQ(png->status, 200);
  const cv::Mat image =
      cv::imdecode(std::vector<uint8_t>(png->body.begin(), png->body.end()), cv::IMREAD_COLOR);
  ASSERT_EQ(image.cols, 4);
  ASSERT_EQ(image.rows, 2);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(1, 3), cv::Vec3b(0, 0, 0));

  // The stream opens with the present state, then each change; read until the map.
  std::string stream;
  m_client->Get("/events", [&](const char* data, size_t n) {
    stream.append(data, n);
    return stream.find("\"type\":\"map\"") == std::string::npos;
  });
  EXPECT_NE(stream.find("event: hello\n"), std::string::npos) << stream;
  EXPECT_NE(stream.find("\"start\":[36.5,140.25]"), std::string::npos) << stream;
  EXPECT_NE(stream.find("\"end\":[36.25,140.5]"), std::string::npos) << stream;
  // The page is sent the JPEG to draw, the same picture within its loss.
  EXPECT_NE(stream.find("\"url\":\"map.jpg?v=1\""), std::string::npos) << stream;
  // An address of a version to come is not answered with this one.
  EXPECT_EQ(status("/map.jpg?v=2"), 404);
  EXPECT_EQ(status("/map.png?v=2"), 404);
  auto jpeg = m_client->Get("/map.jpg?v=1");
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->status, 200);
  EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
  const cv::Mat drawn =
      cv::imdecode(std::vector<uint8_t>(jpeg->body.begin(), jpeg->body.end()), cv::IMREAD_COLOR);
  EXPECT_EQ(drawn.cols, 4);
  EXPECT_EQ(drawn.rows, 2);
}

TEST_F(WebServer, CompletionsAndModesAreEventsWithTheirMeaning) {
  start("127.0.0.1", "");
  StatusPoll poll;
  poll.reached = true;
  poll.mode = 2;
  m_board.polled(poll, ConsoleClock::now());
  poll.has_completion = true;
  poll.code = 24;
  poll.detail = 4294967295u;
  m_board.polled(poll, ConsoleClock::now());
  std::string stream;
  m_client->Get("/events", [&](const char* data, size_t n) {
    stream.append(data, n);
    return stream.find("\"type\":\"completion\"") == std::string::npos;
  });
  EXPECT_NE(stream.find("\"line\":\"mode = 2 (ready)\",\"meaning\":\"ready\",\"mode\":2"),
            std::string::npos)
      << stream;
  EXPECT_NE(stream.find("\"code\":24,\"detail\":4294967295,\"earlier\":false"), std::string::npos)
      << stream;
  EXPECT_NE(stream.find("\"meaning\":\"the request was refused: another request is still being "
                        "carried out\","
                        "\"outcome\":\"refused\""),
            std::string::npos)
      << stream;
}

}  // namespace
}  // namespace tools
}  // namespace fv
