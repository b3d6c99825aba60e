// Select -> image out through the real programs: a private naming service,
// MapDataStoreComp holding one map of 8 x 8 tiles and VistrelComp on the shipped
// configuration. This process is the manager (it writes the select and takes the notice)
// and the map viewer (its in-ports, bound where the configuration sends the map image and
// its corners). Each iteration times one select of the whole view, from the set operation
// to the image's arrival: the info query and 64 tile queries, each a round trip with the
// store through its mailboxes and in-ports, then the composition.
//
//   bench_map_latency [benchmark flags]
//
// Beside it, in the same run, the baseline: one bare remote call to the store (a read of
// a request mailbox) and 64 of them in a row, what the queries would cost if nothing
// waited for a cycle. The select is timed at the shipped rate (10 Hz) and at 100 Hz.
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>

#include <map>
#include <memory>

#include "MapDataDBControl.hh"
#include "Vistrel.hh"
#include "bench/support/process_bench.h"
#include "tests/support/servant_activation.h"
#include "tests/support/viewer_in_ports.h"

using fvtest::Ms;

namespace {

constexpr CORBA::ULong kNone = 4294967295u;

class MapSystem {
 public:
  explicit MapSystem(int rate) {
    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {});
    m_run.enter();  // VistrelComp writes "MapImage.png" in its working folder
    if (!m_run.waitReady(Ms(10000)) || !bench::registerMapOf8x8(m_run, m_c)) return;
    if (!bench::bind(m_run, "Orchenza0.rtc/inMapImageData.inport",
                     m_mapIn.image_activation.ref()) ||
        !bench::bind(m_run, "Orchenza0.rtc/inMapImageStartGpsData.inport",
                     m_mapIn.start_activation.ref()) ||
        !bench::bind(m_run, "Orchenza0.rtc/inMapImageEndGpsData.inport",
                     m_mapIn.end_activation.ref()))
      return;
    const std::vector<std::string> args = bench::programArgs(m_run, m_c, rate);
    m_run.start(std::string(FV_BIN_DIR) + "/MapDataStoreComp", args);
    fvtest::ChildProcess* vistrel = m_run.start(std::string(FV_BIN_DIR) + "/VistrelComp", args);
    const std::string req = "Vistrel0.rtc/VistrelReqServ.port/MapImageReqSelectImage";
    const std::string notice = "Vistrel0.rtc/MapImageStsServ.port/MapImageNotice";
    if (!fvtest::waitBound(m_run.port(), req, Ms(10000)) ||
        !fvtest::waitBound(m_run.port(), notice, Ms(10000)) ||
        !fvtest::waitBound(m_run.port(),
                           "MapDataStore0.rtc/MapDataDBReqServ.port/MapDBReqGetAddData",
                           Ms(10000)) ||
        !fvtest::waitGuardsQuiet(*vistrel))
      return;
    m_select = bench::resolve<VistrelReqServ::MapImageReqSelectImage>(m_run, req);
    m_notice = bench::resolve<MapImageStsServ::MapImageNotice>(m_run, notice);
    m_storeMailbox = bench::resolve<MapDataDBReqServ::MapDBReqGetAddData>(
        m_run, "MapDataStore0.rtc/MapDataDBReqServ.port/MapDBReqGetAddData");
    m_ok = !CORBA::is_nil(m_select) && !CORBA::is_nil(m_notice) && !CORBA::is_nil(m_storeMailbox);
  }
  ~MapSystem() { m_run.end(false); }

  bool ok() const { return m_ok; }

  // One select of map 1; the time from the set operation to the image's arrival, or a
  // negative time when the request was refused, no image came or the notice was not 0.
  double selectSeconds() {
    while (m_mapIn.image_in.isNew()) m_mapIn.image_in.read();
    const auto asked = fvtest::Clock::now();
    if (m_select->usSetMapImageReqSelectImage(1) != 0) return -1;
    if (!bench::waitFor([&] { return m_mapIn.image_in.isNew(); }, Ms(120000),
                        std::chrono::microseconds(200)))
      return -1;
    const auto arrived = fvtest::Clock::now();
    m_mapIn.image_in.read();
    CORBA::ULong p1 = kNone, p2 = kNone;
    const bool noticed = bench::waitFor(
        [&] {
          m_notice->GetMapImageNotice(p1, p2);
          return p1 != kNone;
        },
        Ms(10000), std::chrono::microseconds(500));
    m_notice->usSetMapImageNotice(kNone, kNone);
    if (!noticed || p1 != 0 || m_mapIn.image.width != 2048 || m_mapIn.image.height != 2048)
      return -1;
    return std::chrono::duration<double>(arrived - asked).count();
  }

  void bareCall() {
    CORBA::ULong map = 0, zoom = 0, x = 0, y = 0;
    m_storeMailbox->GetMapDBReqGetAddData(map, zoom, x, y);
    benchmark::DoNotOptimize(map);
  }

 private:
  fvtest::SystemRun m_run;
  std::string m_c;
  bool m_ok = false;
  fvtest::MapImageInPorts m_mapIn;
  VistrelReqServ::MapImageReqSelectImage_var m_select;
  MapImageStsServ::MapImageNotice_var m_notice;
  MapDataDBReqServ::MapDBReqGetAddData_var m_storeMailbox;
};

// Ended in main, before the ORB of this process goes.
bench::SystemPerRate<MapSystem> g_systems;

void BM_BareStoreRoundTrip(benchmark::State& state) {
  MapSystem* system = g_systems.at(10);
  if (system == nullptr) return state.SkipWithError("the programs did not start");
  for (auto _ : state) system->bareCall();
}
BENCHMARK(BM_BareStoreRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_Bare64StoreRoundTrips(benchmark::State& state) {
  MapSystem* system = g_systems.at(10);
  if (system == nullptr) return state.SkipWithError("the programs did not start");
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) system->bareCall();
  }
}
BENCHMARK(BM_Bare64StoreRoundTrips)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_SelectToImageOut(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  MapSystem* system = g_systems.at(rate);
  if (system == nullptr) return state.SkipWithError("the programs did not start");
  for (auto _ : state) {
    const double seconds = system->selectSeconds();
    if (seconds < 0) return state.SkipWithError("the select did not end with its image and 0");
    state.SetIterationTime(seconds);
  }
  state.counters["rate_hz"] = rate;
  state.counters["tiles"] = 64;
}
BENCHMARK(BM_SelectToImageOut)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarks(argc, argv, [] { g_systems.end(); });
}
