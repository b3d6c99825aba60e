// Console key -> completion code for a display update of a full map view, through the
// real programs: a private naming service, the two stores (the map store holding one map
// of 8 x 8 tiles), VistrelComp and RegentoComp on the shipped configuration. This process
// is the console Orchenza0: it serves the seven key mailboxes that Regento polls, takes
// the map image and its corners on its in-ports and reads Regento's completion mailbox.
//
//   bench_display_latency [benchmark flags]
//
// Each iteration sets the display-update key (map 1, no crawler view) as the console
// does (a local set, which wakes Regento through the console's wake object, bound at
// Orchenza0.rtc/wake as the middleware binds the real console's) and times it to the
// completion code 12 in Regento's mailbox, which the console then empties. At the shipped
// rates (argument 0), and with every component at 10 Hz and at 100 Hz. Beside the
// completion, the time to the map image on this process's in-port: the map component
// sends it before it writes "MapImage.png", so the image is here before the completion.
//
// The floor, alternated with the updates (one of each per pair, the ratio that of their
// medians): the part of an update no system can leave out, done here without a cycle or
// a mailbox in between: the same 64 tiles composed into the map image and its file
// written (the composition's own functions), the image put into a port value and
// written through an out-port to an in-port of a peer process, which takes it as the
// console takes the map image. Beside them, one bare remote call to Regento (a read of
// its mode).
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OrbOptions.h>
#include <rtm/OutPort.h>
#include <rtm/Wake.h>
#include <rtm/testing/LocalOrb.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "OrchenzaGui.hh"
#include "Regento.hh"
#include "bench/support/console_keys.h"
#include "bench/support/peer_orb.h"
#include "bench/support/peer_process.h"
#include "bench/support/process_bench.h"
#include "common/camera_image.h"
#include "common/paths.h"
#include "tests/support/servant_activation.h"
#include "tests/support/viewer_in_ports.h"
#include "vistrel/logic/map_composer.h"

using fvtest::Ms;

namespace {

constexpr CORBA::ULong kNone = 4294967295u;

// The console's key mailboxes: the display-update key holds what is set; the others stay
// at the values Regento takes as "no request".
class DisplayKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey {
 public:
  CORBA::UShort usSetGuiReqDisplayUpdateKey(CORBA::ULong a, CORBA::ULong b,
                                            CORBA::ULong c) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value[0] = a;
    m_value[1] = b;
    m_value[2] = c;
    return 0;
  }
  void GetGuiReqDisplayUpdateKey(CORBA::ULong& a, CORBA::ULong& b, CORBA::ULong& c) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    a = m_value[0];
    b = m_value[1];
    c = m_value[2];
  }

 private:
  std::mutex m_mutex;
  CORBA::ULong m_value[3] = {0, 3, 0};
};
using bench::ArrowKey;
using bench::DelKey;
using bench::MapChangeKey;
using bench::RegistKey;
using bench::TileKey;
using bench::ZoomKey;

// The peer of the floor: one in-port for the map image, served until this process ends it.
[[noreturn]] void servePeer(int out_fd) {
  bench::PeerOrb peer(coil::Properties{});
  static RTC::CameraImage image;
  static RTC::InPort<RTC::CameraImage> in("inMapImageData", image);
  peer.publish({&in.servant()});
  peer.serve(out_fd);
}

std::string g_peerIor;  // the peer's in-port

// The map store's 8 x 8 tiles as the map image component finds them for map 1.
std::vector<fv::vistrel::MapDBAddData> mapRecords() {
  constexpr uint32_t kX0 = 931226, kY0 = 412845, kSide = 8;
  std::vector<fv::vistrel::MapDBAddData> records(kSide * kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      fv::vistrel::MapDBAddData& r = records[y * kSide + x];
      r.strFolderPath = "bench/AerialPhotograph/20/" + std::to_string(kX0 + x);
      r.strTileName = std::to_string(kY0 + y) + ".png";
    }
  }
  return records;
}

class ConsoleSystem {
 public:
  explicit ConsoleSystem(int rate) {
    const std::string c = m_run.makeCRoot(FV_SOURCE_DIR, {});
    fv::setCRoot(c);  // the floor's composition reads the same tiles
    m_floorOut.addTarget("peer");
    CORBA::Object_var peer = rtm::testing::LocalOrb::orb()->string_to_object(g_peerIor.c_str());
    m_floorOut.setTarget(0, peer.in());
    m_run.enter();  // VistrelComp writes "MapImage.png" in its working folder
    if (!m_run.waitReady(Ms(10000)) || !bench::registerMapOf8x8(m_run, c)) return;
    const std::string keys = "Orchenza0.rtc/OrchenzaGuiDBReqServ.port/";
    const std::pair<const char*, fvtest::ServantActivation*> bound[] = {
        {"GuiReqDBRegistKey", &m_registActivation},
        {"GuiReqSynthesisPlanListDelKey", &m_delActivation},
        {"GuiReqTileGenerationKey", &m_tileActivation},
        {"GuiReqDisplayUpdateKey", &m_displayActivation},
        {"GuiReqArrowKey", &m_arrowActivation},
        {"GuiReqZoomKey", &m_zoomActivation},
        {"GuiReqMapChangeKey", &m_mapChangeActivation},
    };
    for (const auto& [name, activation] : bound) {
      if (!bench::bind(m_run, keys + name, activation->ref())) return;
    }
    if (!bench::bind(m_run, "Orchenza0.rtc/wake", m_wakeActivation.ref())) return;
    if (!bench::bind(m_run, "Orchenza0.rtc/inMapImageData.inport",
                     m_mapIn.image_activation.ref()) ||
        !bench::bind(m_run, "Orchenza0.rtc/inMapImageStartGpsData.inport",
                     m_mapIn.start_activation.ref()) ||
        !bench::bind(m_run, "Orchenza0.rtc/inMapImageEndGpsData.inport",
                     m_mapIn.end_activation.ref()))
      return;
    const std::vector<std::string> args = bench::programArgs(m_run, c, rate);
    for (const char* program : {"AdditionalDataStoreComp", "MapDataStoreComp", "VistrelComp",
                                "ParquetaComp", "BlendoraComp"}) {
      m_run.start(std::string(FV_BIN_DIR) + "/" + program, args);
    }
    if (!fvtest::waitBound(m_run.port(), "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice",
                           Ms(10000)) ||
        !fvtest::waitBound(m_run.port(),
                           "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice",
                           Ms(10000)) ||
        !fvtest::waitBound(m_run.port(), "Vistrel0.rtc/MapImageStsServ.port/MapImageNotice",
                           Ms(10000)))
      return;
    fvtest::ChildProcess* regento = m_run.start(std::string(FV_BIN_DIR) + "/RegentoComp", args);
    // Its first cycles may run before its consumers are joined (seen: the start-up then
    // ends in mode 7 and stays there); once they are, deactivating and activating it runs
    // the start-up again.
    if (!fvtest::waitGuardsQuiet(*regento) || !control("deactivate") || !control("activate"))
      return;
    const std::string sts = "Regento0.rtc/OrchenzaMgrStsServ.port/";
    if (!fvtest::waitBound(m_run.port(), sts + "OrchenzaMgrCompNotice", Ms(10000))) return;
    m_mode = bench::resolve<OrchenzaMgrStsServ::OrchenzaMgrSts>(m_run, sts + "OrchenzaMgrSts");
    m_completion = bench::resolve<OrchenzaMgrStsServ::OrchenzaMgrCompNotice>(
        m_run, sts + "OrchenzaMgrCompNotice");
    if (CORBA::is_nil(m_mode) || CORBA::is_nil(m_completion)) return;
    // Ready once the start-up's plan lists are in: mode 2.
    m_ok = bench::waitFor(
        [&] {
          CORBA::ULong mode = 0;
          m_mode->GetOrchenzaMgrSts(mode);
          return mode == 2;
        },
        Ms(20000), std::chrono::microseconds(10000));
    m_completion->usSetOrchenzaMgrCompNotice(kNone, kNone);
  }
  ~ConsoleSystem() { m_run.end(false); }

  bool ok() const { return m_ok; }

  bool control(const std::string& what) {
    fvtest::ChildProcess rtmctl(std::string(FV_BIN_DIR) + "/rtmctl",
                                {"-n", m_run.address(), what, "Regento0"},
                                m_run.dir() + "/rtmctl.err");
    return rtmctl.wait(Ms(10000)) == 0;
  }

  // One display update of map 1; the time from the key's set to the completion code, or
  // a negative time when the code was not 12 or no map image came. `image_seconds`: to
  // the map image on this console's in-port, which comes before the completion (the map
  // component writes its file after the ports), as seen by the same polls.
  double displayUpdateSeconds(double& image_seconds) {
    while (m_mapIn.image_in.isNew()) m_mapIn.image_in.read();
    const auto set = fvtest::Clock::now();
    m_display.usSetGuiReqDisplayUpdateKey(1, 0, 0);
    m_wakes.changed("");
    CORBA::ULong code = kNone, detail = kNone;
    fvtest::Clock::time_point image_at{};
    if (!bench::waitFor(
            [&] {
              if (image_at == fvtest::Clock::time_point{} && m_mapIn.image_in.isNew()) {
                image_at = fvtest::Clock::now();
              }
              m_completion->GetOrchenzaMgrCompNotice(code, detail);
              return code != kNone;
            },
            Ms(120000), std::chrono::microseconds(200)))
      return -1;
    const auto completed = fvtest::Clock::now();
    m_completion->usSetOrchenzaMgrCompNotice(kNone, kNone);
    if (code != 12 || !m_mapIn.image_in.isNew()) return -1;
    m_mapIn.image_in.read();
    if (m_mapIn.image.width != 2048 || m_mapIn.image.height != 2048) return -1;
    if (image_at == fvtest::Clock::time_point{}) image_at = completed;
    image_seconds = std::chrono::duration<double>(image_at - set).count();
    return std::chrono::duration<double>(completed - set).count();
  }

  // The floor's work once; its time, or a negative time when a step failed.
  double floorSeconds() {
    const auto start = fvtest::Clock::now();
    cv::Mat image;
    if (!fv::vistrel::composeMapImage(m_records.data(), 8, 8, 0, image) ||
        !fv::vistrel::writeMapImageFile("FloorMapImage.png", image) ||
        !fv::fillCameraImage(image, m_floorImage) || !m_floorOut.write()) {
      return -1;
    }
    return std::chrono::duration<double>(fvtest::Clock::now() - start).count();
  }

  void bareCall() {
    CORBA::ULong mode = 0;
    m_mode->GetOrchenzaMgrSts(mode);
    benchmark::DoNotOptimize(mode);
  }

 private:
  fvtest::SystemRun m_run;
  bool m_ok = false;
  // The console's wake object: Regento registers with it, and a key's set wakes Regento.
  rtm::WakeFanout m_wakes{rtm::WakeFanout::Settings()};
  rtm::WakeServant m_wake{m_wakes, nullptr};
  fvtest::ServantActivation m_wakeActivation{m_wake};
  RegistKey m_regist;
  fvtest::ServantActivation m_registActivation{m_regist};
  DelKey m_del;
  fvtest::ServantActivation m_delActivation{m_del};
  TileKey m_tile;
  fvtest::ServantActivation m_tileActivation{m_tile};
  DisplayKey m_display;
  fvtest::ServantActivation m_displayActivation{m_display};
  ArrowKey m_arrow;
  fvtest::ServantActivation m_arrowActivation{m_arrow};
  ZoomKey m_zoom;
  fvtest::ServantActivation m_zoomActivation{m_zoom};
  MapChangeKey m_mapChange;
  fvtest::ServantActivation m_mapChangeActivation{m_mapChange};
  fvtest::MapImageInPorts m_mapIn;
  OrchenzaMgrStsServ::OrchenzaMgrSts_var m_mode;
  OrchenzaMgrStsServ::OrchenzaMgrCompNotice_var m_completion;
  std::vector<fv::vistrel::MapDBAddData> m_records = mapRecords();
  RTC::CameraImage m_floorImage;
  RTC::OutPort<RTC::CameraImage> m_floorOut{"outMapImageData", m_floorImage};
};

// Ended in main, before the ORB of this process goes.
bench::SystemPerRate<ConsoleSystem> g_systems;

void BM_BareRegentoRoundTrip(benchmark::State& state) {
  ConsoleSystem* system = g_systems.at(10);
  if (system == nullptr) return state.SkipWithError("the programs did not start");
  for (auto _ : state) system->bareCall();
}
BENCHMARK(BM_BareRegentoRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> g_ratios;  // one line a rate, printed after the table

// An update, then the floor, again and again: the iteration's time is the update's.
void BM_DisplayKeyToCompletion(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  ConsoleSystem* system = g_systems.at(rate);
  if (system == nullptr) return state.SkipWithError("the programs did not start");
  std::vector<double> updates, floors, images;
  for (auto _ : state) {
    double image_seconds = 0;
    const double seconds = system->displayUpdateSeconds(image_seconds);
    if (seconds < 0) return state.SkipWithError("the update did not end with 12 and its image");
    state.SetIterationTime(seconds);
    const double floor = system->floorSeconds();
    if (floor < 0) return state.SkipWithError("the floor's composition or port write failed");
    updates.push_back(seconds * 1000);
    floors.push_back(floor * 1000);
    images.push_back(image_seconds * 1000);
  }
  const double update = median(updates), floor = median(floors), image = median(images);
  state.counters["rate_hz"] = rate;
  state.counters["tiles"] = 64;
  state.counters["update_median_ms"] = update;
  state.counters["floor_median_ms"] = floor;
  state.counters["image_median_ms"] = image;
  if (floor > 0) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "display update at %s: median %.1f ms (the map image at the console %.1f "
                  "ms), floor median %.1f ms (%zu alternated pairs): update / floor = %.2f",
                  rate == 0 ? "the shipped rates" : (std::to_string(rate) + " Hz").c_str(), update,
                  image, floor, floors.size(), update / floor);
    g_ratios.push_back(line);
  }
}
BENCHMARK(BM_DisplayKeyToCompletion)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  // Forked before this process starts its ORB.
  const bench::Peer peer = bench::forkPeer(1, servePeer);
  if (peer.pid < 0) return 1;
  g_peerIor = peer.iors[0];
  const int rc = bench::runBenchmarks(argc, argv, [] { g_systems.end(); });
  for (const std::string& line : g_ratios) std::printf("%s\n", line.c_str());
  ::kill(peer.pid, SIGTERM);
  ::waitpid(peer.pid, nullptr, 0);
  return rc;
}
