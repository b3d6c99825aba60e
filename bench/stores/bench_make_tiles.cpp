// One make-tiles request end to end through the real programs: a private naming
// service, AdditionalDataStoreComp, MapDataStoreComp and ParquetaComp on the shipped
// configuration; the benchmark is the client, timing each request from the set
// operation to the notice (0, 1) on a 4000 x 3000 photograph. Its floor is the tile job
// alone, in this process, on the same photograph: the two are alternated, a request
// then a job, so that both see the same load, and the ratio is that of their medians.
// The difference is what the middleware, the stores and the periodic cycles cost.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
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

// The tile job alone, in this process, on the same photograph, with one TileCutter kept
// across requests as the component keeps it; in a folder of its own, so that its
// "resize.jpg" is not the component's.
class TileJobAlone {
 public:
  TileJobAlone() : m_run(fvtest::makeTempDir()), m_c(m_run + "/c"), m_cutter(m_params) {
    fs::create_directories(m_c + "/DBRelateData/RobotData/Picture/bench");
    fs::create_directories(m_c + "/DBRelateData/MapData");
    fs::create_directories(m_c + "/workspace");
    m_ok = writeMosaic(m_c + "/DBRelateData/RobotData/Picture/bench/photo.jpg");
    m_photo.folder_path = "bench";
    m_photo.file_name = "photo.jpg";
    m_photo.shooting_plan_name = "bench";
    m_photo.latitude = 35.5;
    m_photo.longitude = 139.25;
    m_photo.altitude = 80;
    fv::parqueta::footprint(m_photo.latitude, m_photo.longitude, m_photo.altitude,
                            m_params.view_angle, m_fp);
    fv::setLogStream(&m_quiet);
  }
  ~TileJobAlone() {
    fv::setLogStream(nullptr);
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(m_run, ec);
  }

  // One job; its wall time in milliseconds, or a negative time when it failed.
  double runMs() {
    std::error_code ec;
    fs::remove_all(m_c + "/DBRelateData/MapData/Tile", ec);
    fs::current_path(m_run, ec);
    fv::setCRoot(m_c);
    m_quiet.str(std::string());
    const auto start = fvtest::Clock::now();
    const bool ok = m_cutter.scalePhotograph(m_photo) && m_cutter.cutTiles(m_photo, 20, m_fp);
    const auto end = fvtest::Clock::now();
    return ok && m_ok ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
  }

 private:
  std::string m_run, m_c;
  bool m_ok = false;
  std::ostringstream m_quiet;
  fv::AdditionalDataRecord m_photo;
  fv::parqueta::TileGenerationParams m_params;
  fv::parqueta::TileCutter m_cutter;
  fv::parqueta::Footprint m_fp;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> g_ratios;  // one line a rate, printed after the table

// A request end to end, then the job alone, again and again: the iteration's time is
// the request's; the counters give both medians and their ratio.
void BM_MakeTilesEndToEnd(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  System system(rate);
  if (!system.ok()) {
    state.SkipWithError("the programs did not start");
    return;
  }
  TileJobAlone job;
  int i = 0;
  size_t tiles = 0;
  std::map<std::string, double> sums;
  int stepped = 0;
  std::vector<double> ends, jobs;
  for (auto _ : state) {
    fvtest::Clock::time_point sent;
    const long result = system.makeTiles(++i, sent);
    const double endMs =
        std::chrono::duration<double, std::milli>(fvtest::Clock::now() - sent).count();
    if (result != 0) {
      state.SkipWithError("the request did not end with notice (0, 1)");
      break;
    }
    state.SetIterationTime(endMs / 1000.0);
    ends.push_back(endMs);
    stepped += system.addSteps(sent, sums) ? 1 : 0;
    tiles = system.tiles();
    system.clearTiles();
    const double jobMs = job.runMs();
    if (jobMs < 0) {
      state.SkipWithError("the tile job alone failed");
      break;
    }
    jobs.push_back(jobMs);
  }
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["rate_hz"] = rate;
  for (const auto& [name, sum] : sums) {
    state.counters[name] = stepped > 0 ? sum / stepped : 0;
  }
  const double endMedian = median(ends), jobMedian = median(jobs);
  state.counters["end_median_ms"] = endMedian;
  state.counters["job_median_ms"] = jobMedian;
  if (jobMedian > 0) {
    const bool shipped = rate == 0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "request to notice at %s: median %.1f ms, job alone median %.1f ms (%zu "
                  "alternated pairs): %.3f x the job%s",
                  shipped ? "the shipped rates" : (std::to_string(rate) + " Hz").c_str(), endMedian,
                  jobMedian, jobs.size(), endMedian / jobMedian, shipped ? " (goal <= 1.2)" : "");
    g_ratios.push_back(line);
  }
}

BENCHMARK(BM_MakeTilesEndToEnd)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const std::string& line : g_ratios) std::printf("%s\n", line.c_str());
  benchmark::Shutdown();
  return 0;
}
