// One make-tiles request end to end through the real programs: a private naming
// service, AdditionalDataStoreComp, MapDataStoreComp and ParquetaComp on the shipped
// configuration; the benchmark is the client, timing each request from the set
// operation to the notice (0, 1) on a 4000 x 3000 photograph. Beside bench_tile_job
// (the tile job alone), the difference is what the middleware, the stores and the
// periodic cycles cost.
//
//   bench_make_tiles [benchmark flags]
//
// Run at the shipped rate (10 Hz) and at 100 Hz: a request waits for about six
// cycles (Parqueta takes it, the image store serves the query, Parqueta takes the
// store's notice, cuts and asks for the registration, the map store serves it,
// Parqueta takes that notice and posts its own).
#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>
#include <rtm/testing/LocalOrb.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Parqueta.hh"
#include "bench/support/bench_photo.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

// The photograph of bench_tile_job; a quarter without its texture stays flat.
bool writeMosaic(const std::string& path) {
  cv::Mat m(3000, 4000, CV_8UC3, cv::Scalar(90, 120, 100));
  bench::pasteTextures(std::string(FV_SOURCE_DIR) + "/data/samples/aerial", m, nullptr);
  return cv::imwrite(path, m);
}

class System {
 public:
  explicit System(int rate) {
    m_run = fvtest::makeTempDir();
    const std::string c = m_run + "/c";
    const std::string folder = c + "/DBRelateData/RobotData/Picture/bench";
    fs::create_directories(folder);
    fs::create_directories(c + "/DBRelateData/MapData");
    fs::create_directories(c + "/workspace");
    m_tileRoot = c + "/DBRelateData/MapData/Tile";
    writeMosaic(folder + "/photo.jpg");
    std::ofstream(folder + "/manifest.json")
        << "{\"robot_kind\": 1, \"shooting_plan_name\": \"bench\", \"robot_identifier\": "
           "\"drone01\","
           " \"photos\": [{\"file_name\": \"photo.jpg\", \"latitude\": 35.5, \"longitude\": 139.25,"
           " \"altitude\": 80.0, \"shooting_time\": \"2024-05-01 10:00:00\"}]}\n";
    fs::current_path(m_run);  // ParquetaComp writes "resize.jpg" in its current folder
    m_port = fvtest::freeLoopbackPort();
    m_naming.reset(new fvtest::NameServer(m_run, m_port));
    m_ok = m_naming->waitReady(Ms(10000));
    const std::vector<std::string> options = {
        "-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
        "-o", "corba.nameservers: 127.0.0.1:" + std::to_string(m_port),
        "-o", "system.c_root: " + c,
        "-o", "exec_cxt.periodic.rate: " + std::to_string(rate),
        "-o", "AdditionalDataStore0.conf.default.import_on_first_start: bench"};
    for (const char* exe : {FV_ADDITIONAL_DATA_STORE, FV_MAP_DATA_STORE, FV_PARQUETA}) {
      m_programs.push_back(std::make_unique<ChildProcess>(exe, options, "/dev/null"));
    }
    m_ok = m_ok && m_programs[0]->waitLineStartingWith("[debug]Registered = bench", Ms(20000));
    // Joined: ParquetaComp has stopped writing guard lines.
    const auto deadline = fvtest::Clock::now() + Ms(20000);
    bool quiet = false;
    while (m_ok && !quiet && fvtest::Clock::now() < deadline) {
      quiet = !m_programs[2]->waitLine(
          [](const std::string& l) {
            return l.rfind("[nil]", 0) == 0 || l.rfind("[inactive]", 0) == 0;
          },
          Ms(std::max(300, 3000 / rate)));
    }
    m_ok = m_ok && quiet;
    if (!m_ok) return;
    const std::string base = "corbaname::127.0.0.1:" + std::to_string(m_port) + "#Parqueta0.rtc/";
    CORBA::ORB_ptr orb = rtm::testing::LocalOrb::orb();
    CORBA::Object_var r =
        orb->string_to_object((base + "TileGenerateReqServ.port/TileGenerateReqMakeTile").c_str());
    CORBA::Object_var n =
        orb->string_to_object((base + "TileGenerateStsServ.port/TileGenerateNotice").c_str());
    m_request = TileGenerateReqServ::TileGenerateReqMakeTile::_narrow(r.in());
    m_notice = TileGenerateStsServ::TileGenerateNotice::_narrow(n.in());
    m_ok = !CORBA::is_nil(m_request.in()) && !CORBA::is_nil(m_notice.in());
  }

  ~System() {
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) {
      (*it)->signal(SIGTERM);
      (*it)->wait(Ms(5000));
    }
    m_programs.clear();
    m_naming.reset();
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(m_run, ec);
  }

  bool ok() const { return m_ok; }

  // One request, each different from the last so that Parqueta takes it as new.
  // Returns the notice's result, or -1 when none came.
  long makeTiles(int i) {
    const double nw = 35.6 + 1e-7 * i;
    if (m_request->usSetTileGenerateReqMakeTile(1, 1, 1, nw, 139.2, 35.4, 139.3, 20) != 0)
      return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      CORBA::ULong a = 4294967295u, b = 4294967295u;
      m_notice->GetTileGenerateNotice(a, b);
      if (a != 4294967295u) {
        m_notice->usSetTileGenerateNotice(4294967295u, 4294967295u);
        return static_cast<long>(a);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  // Tile sets of one plan and day pile up as "_1", "_2", ...: clear them between runs.
  void clearTiles() {
    std::error_code ec;
    fs::remove_all(m_tileRoot, ec);
  }
  size_t tiles() const {
    size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(m_tileRoot, ec), end; !ec && it != end;
         it.increment(ec)) {
      n += it->path().extension() == ".png";
    }
    return n;
  }

 private:
  std::string m_run, m_tileRoot;
  int m_port = 0;
  bool m_ok = false;
  std::unique_ptr<fvtest::NameServer> m_naming;
  std::vector<std::unique_ptr<ChildProcess>> m_programs;
  TileGenerateReqServ::TileGenerateReqMakeTile_var m_request;
  TileGenerateStsServ::TileGenerateNotice_var m_notice;
};

void BM_MakeTilesEndToEnd(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  System system(rate);
  if (!system.ok()) {
    state.SkipWithError("the programs did not start");
    return;
  }
  int i = 0;
  size_t tiles = 0;
  for (auto _ : state) {
    const long result = system.makeTiles(++i);
    if (result != 0) {
      state.SkipWithError("the request did not end with notice (0, 1)");
      break;
    }
    state.PauseTiming();
    tiles = system.tiles();
    system.clearTiles();
    state.ResumeTiming();
  }
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["rate_hz"] = rate;
}

BENCHMARK(BM_MakeTilesEndToEnd)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
