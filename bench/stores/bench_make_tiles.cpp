// One make-tiles request end to end through the real programs: a private naming
// service, AdditionalDataStoreComp, MapDataStoreComp and ParquetaComp on the shipped
// configuration; the benchmark is the client, timing each request from the set
// operation to the notice (0, 1) on a 4000 x 3000 photograph. Beside bench_tile_job
// (the tile job alone), the difference is what the middleware, the stores and the
// periodic cycles cost.
//
//   bench_make_tiles [benchmark flags]
//
// Run at the shipped rates (etc/system.conf), every component at 10 Hz and at 100 Hz: a
// request waits for about six
// cycles (Parqueta takes it, the image store serves the query, Parqueta takes the
// store's notice, cuts and asks for the registration, the map store serves it,
// Parqueta takes that notice and posts its own). The counters give where the time of a
// request goes, from the programs' log lines (stamped as the benchmark reads them):
// Parqueta's take, the image store's query, the tile job, the map store's
// registration, and the wait for each hand-over.
#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>
#include <rtm/testing/LocalOrb.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Parqueta.hh"
#include "bench/support/bench_photo.h"
#include "bench/support/shipped_rates.h"
#include "common/log.h"
#include "common/paths.h"
#include "parqueta/logic/tile_cutter.h"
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
    std::vector<std::string> options = {
        "-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
        "-o", "corba.nameservers: 127.0.0.1:" + std::to_string(m_port),
        "-o", "system.c_root: " + c,
        "-o", "AdditionalDataStore0.conf.default.import_on_first_start: bench"};
    if (rate != 0) {  // 0: the shipped rates
      const std::string hz = std::to_string(rate);
      options.insert(options.end(), {"-o", "exec_cxt.periodic.rate: " + hz});
      for (const auto& instance : bench::instancesWithOwnRate()) {
        options.insert(options.end(), {"-o", instance + ".exec_cxt.periodic.rate: " + hz});
      }
    }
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
          Ms(std::max(300, 3000 / (rate == 0 ? 5 : rate))));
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

  // The times of the last request's steps, in milliseconds from its set operation, added
  // to `sums`; false when a line is missing.
  bool addSteps(fvtest::Clock::time_point sent, std::map<std::string, double>& sums) {
    struct Step {
      size_t program;
      const char* line;
      const char* name;
    };
    static const Step kSteps[] = {
        {2, "[debug]GetTileGenerateReqMakeTile", "1_taken_ms"},
        {2, "[debug]usSetCoordinateDataGet", "2_query_asked_ms"},
        {0, "[debug]usSetAddDBNotice", "3_query_answered_ms"},
        {2, "[debug]GetAddDBNotice", "4_query_notice_taken_ms"},
        {2, "[debug]usSetMapDBReqRegistAddData", "5_job_done_ms"},
        {1, "[debug]Tile set registered", "6_registered_ms"},
        {2, "[debug]GetMapDataDBNotice", "7_registration_notice_taken_ms"},
        {2, "[debug]usSetTileGenerateNotice", "8_notice_posted_ms"},
    };
    bool all = true;
    for (const Step& step : kSteps) {
      fvtest::Line found;
      if (!m_programs[step.program]->waitLineStartingWith(step.line, Ms(1000), &found)) {
        all = false;
        continue;
      }
      sums[step.name] += std::chrono::duration<double, std::milli>(found.at - sent).count();
    }
    return all;
  }

  // One request, each different from the last so that Parqueta takes it as new.
  // Returns the notice's result, or -1 when none came.
  long makeTiles(int i, fvtest::Clock::time_point& sent) {
    const double nw = 35.6 + 1e-7 * i;
    for (auto& program : m_programs) program->skipPending();
    sent = fvtest::Clock::now();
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
  std::map<std::string, double> sums;
  int stepped = 0;
  for (auto _ : state) {
    fvtest::Clock::time_point sent;
    const long result = system.makeTiles(++i, sent);
    if (result != 0) {
      state.SkipWithError("the request did not end with notice (0, 1)");
      break;
    }
    state.PauseTiming();
    stepped += system.addSteps(sent, sums) ? 1 : 0;
    tiles = system.tiles();
    system.clearTiles();
    state.ResumeTiming();
  }
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["rate_hz"] = rate;
  for (const auto& [name, sum] : sums) {
    state.counters[name] = stepped > 0 ? sum / stepped : 0;
  }
}

// The baseline of the same run: the tile job alone, in this process, on the same
// photograph, with one TileCutter kept across requests as the component keeps it.
void BM_TileJobAlone(benchmark::State& state) {
  const std::string run = fvtest::makeTempDir();
  const std::string c = run + "/c";
  fs::create_directories(c + "/DBRelateData/RobotData/Picture/bench");
  fs::create_directories(c + "/DBRelateData/MapData");
  fs::create_directories(c + "/workspace");
  writeMosaic(c + "/DBRelateData/RobotData/Picture/bench/photo.jpg");
  fs::current_path(run);
  fv::setCRoot(c);
  std::ostringstream quiet;
  fv::setLogStream(&quiet);
  fv::AdditionalDataRecord photo;
  photo.folder_path = "bench";
  photo.file_name = "photo.jpg";
  photo.shooting_plan_name = "bench";
  photo.latitude = 35.5;
  photo.longitude = 139.25;
  photo.altitude = 80;
  fv::parqueta::TileGenerationParams params;
  fv::parqueta::TileCutter cutter(params);
  fv::parqueta::Footprint fp;
  fv::parqueta::footprint(photo.latitude, photo.longitude, photo.altitude, params.view_angle, fp);
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(c + "/DBRelateData/MapData/Tile", ec);
    state.ResumeTiming();
    if (!cutter.scalePhotograph(photo) || !cutter.cutTiles(photo, 20, fp)) {
      state.SkipWithError("tile job failed");
      break;
    }
  }
  fv::setLogStream(nullptr);
  std::error_code ec;
  fs::current_path("/", ec);
  fs::remove_all(run, ec);
}

BENCHMARK(BM_TileJobAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_MakeTilesEndToEnd)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// Prints the runs as usual and keeps each benchmark's mean wall time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto job = reporter.times.find("BM_TileJobAlone/min_time:5.000/real_time");
  if (job == reporter.times.end() || job->second <= 0) return 0;
  for (const char* rate : {"0", "10", "100"}) {
    const auto end = reporter.times.find(std::string("BM_MakeTilesEndToEnd/") + rate +
                                         "/min_time:5.000/real_time");
    if (end == reporter.times.end()) continue;
    const bool shipped = std::string(rate) == "0";
    std::printf("job alone %.1f ms, request to notice at %s %.1f ms: %.3f x the job%s\n",
                job->second, shipped ? "the shipped rates" : (std::string(rate) + " Hz").c_str(),
                end->second, end->second / job->second, shipped ? " (goal <= 1.2)" : "");
  }
  return 0;
}
