// The web console's tile serving beside nginx, in the same run: both serve the same 81
// tiles (a 9 x 9 set at zoom 20, 256 x 256 PNG), wrk asks each for them in turn at 1, 16
// and 64 connections, the two servers alternated round by round. Then, with 1,000 event
// streams open on the console, the time of single tile and command requests.
//
//   bench_console_tiles [--seconds S] [--rounds N] [--threads T]
//
// S: each wrk run (default 3); N: rounds per connection count (default 5; the medians are
// shown, as a loaded machine moves single runs by a third either way); T: the
// console's threads and nginx's workers (default 4). Needs nginx and wrk (Debian's
// packages nginx-light, or nginx, and wrk): skipped, saying so, without them.
//
// Goals: at 16 and 64 connections at least 0.8 of nginx's requests per second and a p99
// at most twice nginx's; with 1,000 streams open, a tile and a request within 100 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/store_settings.h"
#include "tests/support/loopback_socket.h"
#include "web_console.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace stores = fv::stores;

namespace {

constexpr int kSide = 9;  // 9 x 9 = 81 tiles
constexpr uint32_t kZoom = 20;
constexpr uint32_t kBaseX = 931000;
constexpr uint32_t kBaseY = 412000;
constexpr char kSet[] = "20240501_bench_1";

bool onPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  close(fd);
  return ntohs(a.sin_port);
}

// One request on its own connection, read to the end of its answer (the server closes);
// the milliseconds it took, or a negative number when the answer was not 200.
double timedRequest(int port, const std::string& request) {
  const auto start = Clock::now();
  const int fd = fvtest::connectLoopback(port);
  if (fd < 0) return -1;
  std::string got;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) got.append(buffer, n);
  }
  close(fd);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return got.compare(0, 12, "HTTP/1.1 200") == 0 ? ms : -1;
}

// A tile as an aerial photograph's tile is to a PNG encoder: texture, not flat colour.
std::string tileBytes(int seed) {
  cv::Mat tile(256, 256, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(tile, cv::RNG::NORMAL, cv::Scalar(90, 120, 100), cv::Scalar(25, 25, 25));
  std::vector<uint8_t> png;
  cv::imencode(".png", tile, png);
  return std::string(png.begin(), png.end());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct WrkResult {
  double rps = 0;
  double p99_ms = 0;
};

double toMs(const std::string& value) {
  const double v = std::atof(value.c_str());
  if (value.find("us") != std::string::npos) return v / 1000.0;
  if (value.find("ms") != std::string::npos) return v;
  return v * 1000.0;  // "s"
}

WrkResult runWrk(int port, int connections, int seconds, const std::string& script) {
  const int threads = std::min(connections, 4);
  const std::string command = "wrk -t" + std::to_string(threads) + " -c" +
                              std::to_string(connections) + " -d" + std::to_string(seconds) +
                              "s --latency -s " + script +
                              " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  WrkResult r;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return r;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "Requests/sec:") r.rps = std::atof(second.c_str());
    if (first == "99%") r.p99_ms = toMs(second);
    if (first.find("Non-2xx") != std::string::npos) {
      std::cerr << "wrk: " << line;
      r.rps = 0;
    }
  }
  pclose(out);
  return r;
}

bool waitListening(int port) {
  for (int i = 0; i < 500; ++i) {
    const int fd = fvtest::connectLoopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3, rounds = 5, threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
  }
  const bool nginx_there = onPath("nginx") || fs::exists("/usr/sbin/nginx");
  if (!nginx_there || !onPath("wrk")) {
    std::cout << "bench_console_tiles: skipped: it needs nginx and wrk (apt-get install "
                 "nginx-light wrk)"
              << std::endl;
    return 0;
  }
  const std::string nginx = onPath("nginx") ? "nginx" : "/usr/sbin/nginx";
  signal(SIGPIPE, SIG_IGN);

  char dir_template[] = "/tmp/bench-console-tiles-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const fs::path root = dir_template;
  // nginx's workers may run as another user, who reads the same files.
  chmod(root.c_str(), 0755);

  // The same bytes under the console's tile root (as the store's records name them) and
  // under nginx's root (at the addresses the page asks for).
  stores::TileSetBatch batch;
  batch.set_folder = kSet;
  batch.plan_name = "bench";
  batch.zoom_level = kZoom;
  std::vector<std::string> paths;
  for (int x = 0; x < kSide; ++x) {
    for (int y = 0; y < kSide; ++y) {
      const std::string bytes = tileBytes(x * kSide + y);
      const std::string tx = std::to_string(kBaseX + x), ty = std::to_string(kBaseY + y);
      const std::string folder = std::string(kSet) + "/AerialPhotograph/20/" + tx;
      writeFile(root / "tiles" / folder / (ty + ".png"), bytes);
      const std::string address = "/tiles/1/aerial/20/" + tx + "/" + ty + ".png";
      writeFile(root / "nginx" / address.substr(1), bytes);
      paths.push_back(address);
      stores::TileRecord t;
      t.tilename = ty + ".png";
      t.folderpath = folder;
      t.createdate = "2024-05-01 10:00:00";
      t.syntesispalnname = "bench";
      t.zoomlevel = kZoom;
      t.tilecode_x = kBaseX + x;
      t.tilecode_y = kBaseY + y;
      t.startlatitude = 36.1 - 0.001 * y;
      t.startlongitude = 140.1 + 0.001 * x;
      t.endlatitude = t.startlatitude - 0.001;
      t.endlongitude = t.startlongitude + 0.001;
      batch.tiles.push_back(t);
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  const std::string database = (root / "MapData.sqlite").string();
  {
    stores::Database db;
    bool created = false;
    uint32_t map_no = 0;
    if (!stores::openStoreDatabase(db, database, created)) return 1;
    stores::SqliteMapCatalogue catalogue(db);
    if (!catalogue.initialise() || !catalogue.registerTileSet(batch, map_no) || map_no != 1) {
      std::cerr << "the tile set could not be registered" << std::endl;
      return 1;
    }
  }

  // The console, in this process, as fvconsole --http starts it.
  fv::tools::KeyMailboxes keys;
  fv::tools::StatusBoard board{[](const std::string&) {}};
  fv::tools::ViewStore views;
  fv::tools::WebSettings settings;
  settings.port = 0;
  settings.token = "bench";
  settings.page_root = (root / "page").string();
  settings.tile_root = (root / "tiles").string();
  settings.map_database = database;
  settings.limits.threads = threads;
  fv::tools::WebConsole console(keys, board, views, fv::tools::SessionLimits(), settings);
  std::string why;
  if (!console.start(why)) {
    std::cerr << why << std::endl;
    return 1;
  }

  const int nginx_port = freePort();
  const fs::path conf = root / "nginx.conf";
  {
    std::ofstream c(conf);
    const std::string r = root.string();
    c << "daemon off;\nworker_processes " << threads << ";\npid " << r << "/nginx.pid;\n"
      << "error_log " << r << "/nginx-error.log;\n"
      << "events { worker_connections 4096; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
      << "  keepalive_requests 1000000;\n  types { image/png png; }\n"
      << "  client_body_temp_path " << r << "/body;\n  proxy_temp_path " << r << "/proxy;\n"
      << "  fastcgi_temp_path " << r << "/fastcgi;\n  uwsgi_temp_path " << r << "/uwsgi;\n"
      << "  scgi_temp_path " << r << "/scgi;\n"
      << "  server { listen 127.0.0.1:" << nginx_port << "; root " << r << "/nginx; }\n}\n";
  }
  const pid_t nginx_pid = fork();
  if (nginx_pid == 0) {
    execlp(nginx.c_str(), nginx.c_str(), "-p", root.c_str(), "-c", conf.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!waitListening(nginx_port)) {
    std::cerr << "nginx did not start; see " << (root / "nginx-error.log") << std::endl;
    kill(nginx_pid, SIGTERM);
    return 1;
  }

  const fs::path script = root / "tiles.lua";
  {
    std::ofstream s(script);
    s << "local paths = {";
    for (const std::string& p : paths) s << "\"" << p << "\",";
    s << "}\nlocal i = 0\nwrk.headers[\"Cookie\"] = \"fvconsole_token=bench\"\n"
      << "request = function()\n  i = i % #paths + 1\n"
      << "  return wrk.format(\"GET\", paths[i])\nend\n";
  }

  std::printf(
      "81 tiles (%zu bytes each on average), wrk %d s a run, %d rounds, console "
      "threads = nginx workers = %d\n",
      static_cast<size_t>(fs::file_size(root / "nginx" / paths[0].substr(1))), seconds, rounds,
      threads);
  std::printf("%-6s %12s %12s %7s %10s %10s %7s  %s\n", "conns", "nginx req/s", "console", "ratio",
              "nginx p99", "console", "ratio", "goal");
  bool all_met = true;
  for (int connections : {1, 16, 64}) {
    std::vector<double> n_rps, c_rps, n_p99, c_p99;
    for (int round = 0; round < rounds; ++round) {
      // Alternated, so that a change of the machine's load falls on both.
      const WrkResult n = runWrk(nginx_port, connections, seconds, script.string());
      const WrkResult c = runWrk(console.port(), connections, seconds, script.string());
      n_rps.push_back(n.rps);
      c_rps.push_back(c.rps);
      n_p99.push_back(n.p99_ms);
      c_p99.push_back(c.p99_ms);
    }
    const double nr = percentile(n_rps, 0.5), cr = percentile(c_rps, 0.5);
    const double np = percentile(n_p99, 0.5), cp = percentile(c_p99, 0.5);
    const bool judged = connections >= 16;
    const bool met = cr >= 0.8 * nr && cp <= 2 * np;
    if (judged && !met) all_met = false;
    std::printf("%-6d %12.0f %12.0f %7.2f %8.2fms %8.2fms %7.2f  %s\n", connections, nr, cr,
                nr > 0 ? cr / nr : 0, np, cp, np > 0 ? cp / np : 0,
                judged ? (met ? "met" : "NOT MET") : "-");
  }
  kill(nginx_pid, SIGQUIT);
  waitpid(nginx_pid, nullptr, 0);

  // A thousand pages' event streams open, then single requests, each on a connection of
  // its own as a new page's would be.
  std::vector<int> streams;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(console.port()) + "\r\n";
  const std::string open =
      "GET /events HTTP/1.1\r\n" + host + "Cookie: fvconsole_token=bench\r\n\r\n";
  for (int i = 0; i < 1000; ++i) {
    const int fd = fvtest::connectLoopback(console.port());
    if (fd < 0 || send(fd, open.data(), open.size(), MSG_NOSIGNAL) < 0) break;
    streams.push_back(fd);
  }
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (console.openStreams() < streams.size() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<double> tile_ms, command_ms;
  for (int i = 0; i < 200; ++i) {
    tile_ms.push_back(timedRequest(console.port(), "GET " + paths[i % paths.size()] +
                                                       " HTTP/1.1\r\n" + host +
                                                       "Cookie: fvconsole_token=bench\r\n"
                                                       "Connection: close\r\n\r\n"));
  }
  // The session's answer to each ("refused: the page takes requests ...") is logged.
  fv::ScopedLogCapture quiet;
  const std::string body = "{\"line\":\"wait\"}";
  for (int i = 0; i < 50; ++i) {
    command_ms.push_back(timedRequest(
        console.port(), "POST /command HTTP/1.1\r\n" + host +
                            "X-Console-Token: bench\r\nContent-Type: application/json\r\n"
                            "Connection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  const bool failed =
      std::any_of(tile_ms.begin(), tile_ms.end(), [](double v) { return v < 0; }) ||
      std::any_of(command_ms.begin(), command_ms.end(), [](double v) { return v < 0; });
  const double tile_max = *std::max_element(tile_ms.begin(), tile_ms.end());
  const double command_max = *std::max_element(command_ms.begin(), command_ms.end());
  const bool streams_met =
      !failed && console.openStreams() == 1000 && tile_max < 100 && command_max < 100;
  std::printf(
      "with %zu event streams open: tile p50 %.2f ms, max %.2f ms; request p50 %.2f ms, "
      "max %.2f ms; goal (every one within 100 ms): %s\n",
      console.openStreams(), percentile(tile_ms, 0.5), tile_max, percentile(command_ms, 0.5),
      command_max, streams_met ? "met" : "NOT MET");
  for (int fd : streams) close(fd);
  console.stop();
  fs::remove_all(root);
  std::printf("tile goals at 16 and 64 connections: %s\n", all_met ? "met" : "NOT MET");
  return 0;
}
