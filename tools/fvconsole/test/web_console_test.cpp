// The web console in-process: the address and token rules, the tile paths it will open,
// and the server over real HTTP on loopback: the token, the one request path shared with
// the text front end, the views as PNG and the events the page reads.
#include "web_console.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "stores/tile_set_file.h"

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

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("fvconsole-web-test-" + std::to_string(::getpid()));
    fs::create_directories(m_root / "page");
    std::ofstream(m_root / "page/index.html") << "<html>page</html>";
    std::ofstream(m_root / "secret.png") << "not a tile";
  }
  void TearDown() override {
    m_web.reset();
    fs::remove_all(m_root);
  }
  void start(const std::string& host, const std::string& token) {
    WebSettings s;
    s.host = host;
    s.port = 0;
    s.token = token;
    s.page_root = (m_root / "page").string();
    s.tile_root = (m_root / "tiles").string();
    SessionLimits limits;
    limits.take_wait = std::chrono::milliseconds(50);
    m_web = std::make_unique<WebConsole>(m_keys, m_board, m_views, limits, s);
    std::string why;
    ASSERT_TRUE(m_web->start(why)) << why;
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_web->port());
    m_client->set_read_timeout(5, 0);
  }
  int status(const std::string& path) {
    auto r = m_client->Get(path.c_str());
    return r ? r->status : -1;
  }
  std::string command(const std::string& line) {
    auto r = m_client->Post("/command", line, "text/plain");
    return r ? r->body : std::string("(no answer)");
  }

  fs::path m_root;
  KeyMailboxes m_keys;
  StatusBoard m_board{[](const std::string&) {}};
  ViewStore m_views;
  std::unique_ptr<WebConsole> m_web;
  std::unique_ptr<httplib::Client> m_client;
};

TEST_F(WebServer, OffLoopbackEveryRequestWantsTheToken) {
  start("0.0.0.0", "s3cret");
  EXPECT_TRUE(m_web->needsToken());
  for (const char* path : {"/", "/events", "/map.png", "/tilesets", "/leaflet/leaflet.js",
                           "/tiles/1/aerial/20/5/7.png"}) {
    EXPECT_EQ(status(path), 403) << path;
    EXPECT_EQ(status(std::string(path) + "?token=s3cre"), 403) << path;
  }
  EXPECT_EQ(m_client->Post("/command", "zoom in", "text/plain")->status, 403);
  EXPECT_EQ(m_keys.zoom(), (PairKey{0, 0}));
  auto page = m_client->Get("/?token=s3cret");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>page</html>");
  EXPECT_EQ(page->get_header_value("Set-Cookie"),
            "fvconsole_token=s3cret; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(m_client->Get("/tilesets", {{"Cookie", "a=b; fvconsole_token=s3cret"}})->status, 200);
  EXPECT_EQ(m_client->Get("/tilesets", {{"X-Console-Token", "s3cret"}})->status, 200);
}

TEST_F(WebServer, AnUnconfiguredTokenIsMadeAtStartAndLoopbackNeedsNone) {
  start("0.0.0.0", "");
  EXPECT_EQ(m_web->token().size(), 64u);
  EXPECT_EQ(status("/?token=" + m_web->token()), 200);
  m_web.reset();
  start("127.0.0.1", "");
  EXPECT_FALSE(m_web->needsToken());
  EXPECT_EQ(status("/"), 200);
}

TEST_F(WebServer, OnlyTileAddressesOfNumbersAreTakenAndNoStoreMeansNoTiles) {
  start("127.0.0.1", "");
  EXPECT_EQ(m_client->Get("/tilesets")->body, "[]");
  for (const char* path : {"/tiles/1/aerial/20/5/7.png", "/tiles/../secret.png",
                           "/tiles/%2e%2e/aerial/20/5/7.png", "/tiles/1/..%2F..%2F/20/5/7.png",
                           "/tiles/1/AerialPhotograph/20/5/7.png", "/tiles/1/std/20/5/7.jpg",
                           "/console.js/../../secret.png", "/leaflet/../../../etc/passwd"}) {
    EXPECT_EQ(status(path), 404) << path;
  }
}

TEST_F(WebServer, ThePageTakesRequestsAsTheCommandLineDoesAndNothingElse) {
  start("127.0.0.1", "");
  EXPECT_EQ(command("zoom in"), "{\"code\":0,\"lines\":[\"set zoom = 0, 1\"]}");
  EXPECT_EQ(m_keys.zoom(), (PairKey{0, 1}));
  // Regento has not taken the last zoom: the new one waits, then is refused, not lost.
  EXPECT_EQ(command("zoom out"),
            "{\"code\":4,\"lines\":[\"refused: Regento has not yet taken the last zoom request "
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
