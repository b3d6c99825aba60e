// The live crawler view through the real programs: crawlercam writes the sample crawler
// shot to BlendoraComp's live in-ports, a live synthesis request comes from this process,
// and the views arrive on an in-port of this process bound where the configuration sends
// them (Orchenza0). crawlercam also writes each set to a probe in-port of this process,
// first, so the probe's arrival marks when a set left the camera source.
//
//   bench_live_view [benchmark flags]
//
// Each iteration is a window of 5 s: views per second beside the camera's sets per second
// (the most a live view can follow), and the latency from a set's arrival at the probe to
// the next view's arrival (it includes the set's transfer into BlendoraComp, the wait for
// its cycle, the composition and the view's transfer out). Arguments: BlendoraComp's
// rate, crawlercam's rate; the shipped pair is (10, 5).
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "Blendora.hh"
#include "bench/support/process_bench.h"
#include "tests/support/servant_activation.h"
#include "tests/support/viewer_in_ports.h"

using fvtest::Ms;

namespace {

constexpr CORBA::ULong kNone = 4294967295u;
constexpr double kWindowSeconds = 5.0;

struct Window {
  double views_per_s = 0, sets_per_s = 0, latency_ms = 0, latency_max_ms = 0;
  bool ok = false;
};

class LiveSystem {
 public:
  LiveSystem(int rate, int camera_rate) {
    const std::string c = m_run.makeCRoot(FV_SOURCE_DIR, {});
    m_run.enter();
    if (!m_run.waitReady(Ms(10000)) ||
        !bench::bind(m_run, "Orchenza0.rtc/inCrawlerViewImage.inport",
                     m_viewerIn.view_activation.ref()) ||
        !bench::bind(m_run, "Orchenza0.rtc/inCrawlerGpsData.inport",
                     m_viewerIn.position_activation.ref()) ||
        !bench::bind(m_run, "Bench0.rtc/inCameraProbe.inport", m_probeActivation.ref()))
      return;
    m_run.start(std::string(FV_BIN_DIR) + "/BlendoraComp", bench::programArgs(m_run, c, rate));
    fvtest::ChildProcess* cam = m_run.start(
        std::string(FV_BIN_DIR) + "/crawlercam",
        bench::programArgs(
            m_run, c, rate,
            {"-o", "CrawlerCam0.conf.default.image_folder: " FV_SOURCE_DIR "/data/samples/crawler",
             "-o", "CrawlerCam0.exec_cxt.periodic.rate: " + std::to_string(camera_rate), "-o",
             "connect.CrawlerCam0.outMultiCameraImages: Bench0.inCameraProbe, "
             "Blendora0.inCrawlerMultiCameraImageRT"}));
    const std::string req = "Blendora0.rtc/CrawlerViewReqServ.port/CrawlerViewReqSynthesis";
    const std::string notice = "Blendora0.rtc/CrawlerViewStsServ.port/CrawlerViewNotice";
    if (!fvtest::waitBound(m_run.port(), req, Ms(10000)) ||
        !fvtest::waitBound(m_run.port(), notice, Ms(10000)) ||
        !cam->waitLineStartingWith("[debug]crawlercam: 1 image sets", Ms(10000)))
      return;
    auto synthesis = bench::resolve<CrawlerViewReqServ::CrawlerViewReqSynthesis>(m_run, req);
    auto view_notice = bench::resolve<CrawlerViewStsServ::CrawlerViewNotice>(m_run, notice);
    if (CORBA::is_nil(synthesis) || CORBA::is_nil(view_notice)) return;
    // The first live set may not be there yet; the request is written again until served.
    m_ok = bench::waitFor(
        [&] {
          CORBA::ULong p1 = kNone, p2 = kNone;
          view_notice->GetCrawlerViewNotice(p1, p2);
          if (p1 == 0 && p2 == 1) return true;
          if (p1 != kNone) view_notice->usSetCrawlerViewNotice(kNone, kNone);
          if (synthesis->usSetCrawlerViewReqSynthesis(1, 0) != 0) return false;
          std::this_thread::sleep_for(Ms(200));
          return false;
        },
        Ms(15000), std::chrono::microseconds(100));
    if (m_ok) view_notice->usSetCrawlerViewNotice(kNone, kNone);
  }
  ~LiveSystem() { m_run.end(false); }

  bool ok() const { return m_ok; }

  Window measure() {
    Window w;
    std::vector<double> latencies;
    size_t sets = 0;
    std::optional<fvtest::Clock::time_point> last_set;
    const auto start = fvtest::Clock::now();
    const auto end = start + std::chrono::duration_cast<fvtest::Clock::duration>(
                                 std::chrono::duration<double>(kWindowSeconds));
    for (auto now = start; now < end; now = fvtest::Clock::now()) {
      bool idle = true;
      if (m_probeIn.isNew()) {
        idle = false;
        while (m_probeIn.isNew()) {
          m_probeIn.read();
          ++sets;
        }
        last_set = now;
      }
      if (m_viewerIn.view_in.isNew()) {
        idle = false;
        while (m_viewerIn.view_in.isNew()) {
          m_viewerIn.view_in.read();
          if (last_set) {
            latencies.push_back(std::chrono::duration<double, std::milli>(now - *last_set).count());
          }
        }
        while (m_viewerIn.position_in.isNew()) m_viewerIn.position_in.read();
      }
      if (idle) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (latencies.empty() || m_viewerIn.view.width != 1920 || m_viewerIn.view.height != 1000)
      return w;
    std::sort(latencies.begin(), latencies.end());
    w.views_per_s = static_cast<double>(latencies.size()) / kWindowSeconds;
    w.sets_per_s = static_cast<double>(sets) / kWindowSeconds;
    w.latency_ms = latencies[latencies.size() / 2];
    w.latency_max_ms = latencies.back();
    w.ok = true;
    return w;
  }

 private:
  fvtest::SystemRun m_run;
  bool m_ok = false;
  fvtest::CrawlerViewInPorts m_viewerIn;
  RTC::MultiCameraImages m_set;
  RTC::InPort<RTC::MultiCameraImages> m_probeIn{"inCameraProbe", m_set};
  fvtest::ServantActivation m_probeActivation{m_probeIn.servant()};
};

// One system at a time, kept across the repetitions of one pair of rates; ended in main,
// before the ORB of this process goes.
std::unique_ptr<LiveSystem> g_system;
std::pair<int, int> g_rates{0, 0};

void BM_LiveView(benchmark::State& state) {
  const std::pair<int, int> rates{static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1))};
  if (g_rates != rates) {
    g_system.reset();
    g_system = std::make_unique<LiveSystem>(rates.first, rates.second);
    g_rates = rates;
  }
  if (!g_system->ok()) return state.SkipWithError("the live view did not start");
  Window w;
  for (auto _ : state) {
    w = g_system->measure();
    if (!w.ok) return state.SkipWithError("no views of 1920 x 1000 came in the window");
    state.SetIterationTime(w.latency_ms / 1000.0);
  }
  state.counters["views_per_s"] = w.views_per_s;
  state.counters["camera_sets_per_s"] = w.sets_per_s;
  state.counters["latency_max_ms"] = w.latency_max_ms;
  state.counters["rate_hz"] = rates.first;
}
// The reported time is the median latency of the window.
BENCHMARK(BM_LiveView)
    ->Args({10, 5})
    ->Args({100, 5})
    ->Args({100, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarks(argc, argv, [] { g_system.reset(); });
}
