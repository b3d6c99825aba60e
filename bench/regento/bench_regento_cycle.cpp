// The cost of one idle Regento cycle: the component, ready in mode 2, polls the five
// notice mailboxes and the seven console keys of peers in another process (loopback
// TCP), each poll a guard (_non_existent) and a get, and finds nothing. Beside it, in
// the same run, the bare protocol: the same 24 remote calls made straight from a loop.
// The remote calls per cycle are counted by a client interceptor.
//
// The peer process is forked before this process starts its ORB; it hands its
// references over a pipe and serves until this process ends.
#include <benchmark/benchmark.h>
#include <omniORB4/omniInterceptors.h>
#include <rtm/OrbOptions.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Blendora.hh"
#include "OrchenzaGui.hh"
#include "Parqueta.hh"
#include "Vistrel.hh"
#include "bench/support/console_keys.h"
#include "bench/support/peer_orb.h"
#include "bench/support/peer_process.h"
#include "common/log.h"
#include "regento/Regento.h"
#include "tests/support/store_fakes.h"

namespace {

// Counts from the moment the interceptor is installed, start-up included, so a benchmark must take
// the difference of two readings and not the value itself. Atomic because an interceptor runs on
// whichever thread sends the request.
std::atomic<uint64_t> g_remoteCalls{0};

// omniORB calls this for each request this process sends, guards included, since _non_existent on
// a remote reference is a request of its own. Returning true lets the remaining interceptors and
// the call go on.
CORBA::Boolean countCall(omni::omniInterceptors::clientSendRequest_T::info_T&) {
  ++g_remoteCalls;
  return true;
}

// --- the peer's servants: empty notices and keys, and the start-up's two lists -------

struct TileNotice : public virtual POA_TileGenerateStsServ::TileGenerateNotice,
                    public fvtest::NoticeSlot {
  CORBA::UShort usSetTileGenerateNotice(CORBA::ULong a, CORBA::ULong b) override {
    post(a, b);
    return 0;
  }
  void GetTileGenerateNotice(CORBA::ULong& a, CORBA::ULong& b) override { read(a, b); }
};
// The notice structs share one shape: the IDL interface in front of a NoticeSlot, which holds the
// pair of numbers. Nothing in the peer posts to this one, so a poll of it finds no news.
struct ImageNotice : public virtual POA_MapImageStsServ::MapImageNotice, public fvtest::NoticeSlot {
  CORBA::UShort usSetMapImageNotice(CORBA::ULong a, CORBA::ULong b) override {
    post(a, b);
    return 0;
  }
  void GetMapImageNotice(CORBA::ULong& a, CORBA::ULong& b) override { read(a, b); }
};
struct ViewNotice : public virtual POA_CrawlerViewStsServ::CrawlerViewNotice,
                    public fvtest::NoticeSlot {
  CORBA::UShort usSetCrawlerViewNotice(CORBA::ULong a, CORBA::ULong b) override {
    post(a, b);
    return 0;
  }
  void GetCrawlerViewNotice(CORBA::ULong& a, CORBA::ULong& b) override { read(a, b); }
};

// Stands in for the store's list request without making a list: the set posts code 2 with the
// requested kind into the AddDBNotice servant before it returns. The answer is therefore already
// waiting when the component next polls that mailbox. The notice pointer must be set before the
// first request, as it is used unchecked.
struct PlanList : public virtual POA_AdditionalDBReqServ::AddDBReqMakeShootingPlanList {
  fvtest::FakeAddDBNotice* notice = nullptr;
  CORBA::UShort usSetAddDBReqMakeShootingPlanList(CORBA::ULong kind) override {
    notice->post(2, kind);
    return 0;
  }
  void GetAddDBReqMakeShootingPlanList(CORBA::ULong& kind) override { kind = 0; }
};
// Works like PlanList, but answers through the map data notice with code 6 and detail 0, whatever
// kind was asked for.
struct SynthesisPlanList : public virtual POA_MapDataDBReqServ::MapDBReqMakeSynthesisPlanList {
  fvtest::FakeMapDataDBNotice* notice = nullptr;
  CORBA::UShort usSetMapDBReqMakeSynthesisPlanList(CORBA::ULong) override {
    notice->post(6, 0);
    return 0;
  }
  void GetMapDBReqMakeSynthesisPlanList(CORBA::ULong& kind) override { kind = 0; }
};

using bench::ArrowKey;
using bench::DelKey;
using bench::MapChangeKey;
using bench::RegistKey;
using bench::TileKey;
using bench::ZoomKey;
// Drops what is set and reports 0, 3, 0 at each get, the values that mean no request, so this key
// can't start an update during the measurement.
struct DisplayKey : public virtual POA_OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey {
  CORBA::UShort usSetGuiReqDisplayUpdateKey(CORBA::ULong, CORBA::ULong, CORBA::ULong) override {
    return 0;
  }
  void GetGuiReqDisplayUpdateKey(CORBA::ULong& a, CORBA::ULong& b, CORBA::ULong& c) override {
    a = 0;
    b = 3;
    c = 0;
  }
};

// Consumer names in the order of the references the peer writes.
const char* const kJoined[] = {
    "AddDBNotice",
    "TileGenerateNotice",
    "MapDataDBNotice",
    "MapImageNotice",
    "CrawlerViewNotice",
    "GuiReqDBRegistKey",
    "GuiReqTileGenerationKey",
    "GuiReqDisplayUpdateKey",
    "GuiReqSynthesisPlanListDelKey",
    "GuiReqArrowKey",
    "GuiReqZoomKey",
    "GuiReqMapChangeKey",
    "AddDBReqMakeShootingPlanList",
    "MapDBReqMakeSynthesisPlanList",
};
// Used both for the number of references expected from the peer and for the joining loop, so a
// name added to kJoined needs a servant at the same position in publish().
constexpr int kJoinedCount = sizeof kJoined / sizeof kJoined[0];

// The servants are static so that they outlive the setup and stay valid for as long as the ORB
// serves them.
[[noreturn]] void servePeer(int out_fd) {
  bench::PeerOrb peer(coil::Properties{});
  static fvtest::FakeAddDBNotice add_notice;
  static TileNotice tile_notice;
  static fvtest::FakeMapDataDBNotice map_notice;
  static ImageNotice image_notice;
  static ViewNotice view_notice;
  static RegistKey regist;
  static TileKey tile;
  static DisplayKey display;
  static DelKey del;
  static ArrowKey arrow;
  static ZoomKey zoom;
  static MapChangeKey map_change;
  static PlanList plan_list;
  // Linked before publish(), because a request could arrive as soon as the references are out.
  plan_list.notice = &add_notice;
  static SynthesisPlanList synthesis;
  synthesis.notice = &map_notice;
  // The order is the contract with kJoined and with the fixed indexes in BM_BareIdlePolls: display
  // is the eighth entry here, "GuiReqDisplayUpdateKey" is kJoined[7], and the bare loop narrows
  // g_refs[7]. The two plan lists come last, since they are not part of the idle polls.
  peer.publish({&add_notice, &tile_notice, &map_notice, &image_notice, &view_notice, &regist, &tile,
                &display, &del, &arrow, &zoom, &map_change, &plan_list, &synthesis});
  peer.serve(out_fd);
}

std::vector<CORBA::Object_var> g_refs;
std::unique_ptr<fv::regento::Regento> g_regento;
std::unique_ptr<rtm::testing::ManualExecutionContext> g_ec;

void BM_IdleRegentoCycle(benchmark::State& state) {
  // Read after start-up, so the calls that brought the component to mode 2 stay out of the
  // average.
  const uint64_t before = g_remoteCalls.load();
  for (auto _ : state) g_ec->tick();
  // Calls per cycle: 2400 requests over 100 iterations give 24.
  state.counters["remote_calls"] =
      static_cast<double>(g_remoteCalls.load() - before) / static_cast<double>(state.iterations());
  // Reported so that a run in which the component left mode 2, and so no longer measured an idle
  // cycle, can be recognised.
  state.counters["mode"] = g_regento->modeServant().mode();
}
BENCHMARK(BM_IdleRegentoCycle)->Unit(benchmark::kMicrosecond);

// The same polls without the component: guard and get on each of the twelve peers.
void BM_BareIdlePolls(benchmark::State& state) {
  // Narrowing may itself ask the peer for its type, so all twelve are narrowed ahead of the loop
  // and before the counter is read.
  auto add = AdditionalDBStsServ::AddDBNotice::_narrow(g_refs[0]);
  auto tile = TileGenerateStsServ::TileGenerateNotice::_narrow(g_refs[1]);
  auto map = MapDataDBStsServ::MapDataDBNotice::_narrow(g_refs[2]);
  auto image = MapImageStsServ::MapImageNotice::_narrow(g_refs[3]);
  auto view = CrawlerViewStsServ::CrawlerViewNotice::_narrow(g_refs[4]);
  auto regist = OrchenzaGuiDBReqServ::GuiReqDBRegistKey::_narrow(g_refs[5]);
  auto tile_key = OrchenzaGuiDBReqServ::GuiReqTileGenerationKey::_narrow(g_refs[6]);
  auto display = OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey::_narrow(g_refs[7]);
  auto del = OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey::_narrow(g_refs[8]);
  auto arrow = OrchenzaGuiDBReqServ::GuiReqArrowKey::_narrow(g_refs[9]);
  auto zoom = OrchenzaGuiDBReqServ::GuiReqZoomKey::_narrow(g_refs[10]);
  auto map_change = OrchenzaGuiDBReqServ::GuiReqMapChangeKey::_narrow(g_refs[11]);
  const uint64_t before = g_remoteCalls.load();
  for (auto _ : state) {
    CORBA::ULong a = 0, b = 0, c = 0, p8 = 0;
    CORBA::Double d4 = 0, d5 = 0, d6 = 0, d7 = 0;
    // Twelve guards here and twelve gets below make the 24 calls. The bound stops short of
    // g_refs[12] and g_refs[13], the plan lists, which are used only at start-up.
    for (int i = 0; i < 12; ++i) benchmark::DoNotOptimize(g_refs[i]->_non_existent());
    add->GetAddDBNotice(a, b);
    tile->GetTileGenerateNotice(a, b);
    map->GetMapDataDBNotice(a, b);
    image->GetMapImageNotice(a, b);
    view->GetCrawlerViewNotice(a, b);
    // Declared inside the loop so that the string returned by each get is freed in the same
    // iteration.
    CORBA::String_var text;
    regist->GetGuiReqDBRegistKey(text.out());
    tile_key->GetGuiReqTileGenerationKey(a, b, c, d4, d5, d6, d7, p8);
    display->GetGuiReqDisplayUpdateKey(a, b, c);
    del->GetGuiReqSynthesisPlanListDelKey(a);
    arrow->GetGuiReqArrowKey(a, b);
    zoom->GetGuiReqZoomKey(a, b);
    map_change->GetGuiReqMapChangeKey(a, b);
    benchmark::DoNotOptimize(a);
  }
  state.counters["remote_calls"] =
      static_cast<double>(g_remoteCalls.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareIdlePolls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A fork copies only the calling thread, so an ORB already running here would reach the child
  // without its threads.
  const bench::Peer forked = bench::forkPeer(kJoinedCount, servePeer);
  if (forked.pid < 0) return 1;
  const pid_t peer = forked.pid;
  const std::vector<std::string>& iors = forked.iors;

  CORBA::ORB_ptr orb = rtm::testing::LocalOrb::orb();
  // Installed after the fork, so the peer's own requests are never counted.
  omniORB::getInterceptors()->clientSendRequest.add(countCall);
  for (const std::string& ior : iors) g_refs.emplace_back(orb->string_to_object(ior.c_str()));

  g_regento.reset(new fv::regento::Regento(nullptr));
  coil::Properties profile(fv::regento::regentoProfile());
  profile.setProperty("instance_name", "Regento0");
  g_regento->setProperties(profile);
  g_ec.reset(new rtm::testing::ManualExecutionContext(*g_regento));
  {
    // Unjoined consumers log their guard line; the log is quiet once the start-up is over.
    fv::ScopedLogCapture start_up;
    g_ec->initialize();
    // Joined between initialize and activate, so that the start-up finds its peers from its first
    // cycle.
    for (int i = 0; i < kJoinedCount; ++i) g_regento->consumer(kJoined[i])->setObject(g_refs[i]);
    g_ec->activate();
    // Cycles in which the start-up can send its list requests and collect the notices; the check
    // below decides whether they were enough.
    for (int i = 0; i < 3; ++i) g_ec->tick();
  }
  // In any other mode the ticks would not be the idle polls that the bare loop repeats, so nothing
  // is measured.
  if (g_regento->modeServant().mode() != 2) {
    ::kill(peer, SIGTERM);
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_ec->finalize();
  // The context was built on a reference to the component, so it goes first.
  g_ec.reset();
  g_regento.reset();
  // The references are released while the ORB and the peer are still running.
  g_refs.clear();
  ::kill(peer, SIGTERM);
  ::waitpid(peer, nullptr, 0);
  return 0;
}
