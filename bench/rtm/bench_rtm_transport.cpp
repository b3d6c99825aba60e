// Transport costs across two processes on the layer's default transport (Unix sockets):
//   - one remote mailbox call (usSetEcho),
//   - a guarded poll as the components make it (_non_existent, then Get),
//   - one 2048x2048x3 RTC::CameraImage through a data port (write to arrival: the peer's
//     put returns once the bytes are decoded into its in-port buffer), and the same up to
//     the reader's read() returning (the peer's put reads the item before it returns),
//   - beside them the raw call: the same 12.6 MB as one sequence<octet> argument to a
//     servant that does nothing with it,
//   - a request/notice round trip between two components, each on its own execution
//     context at the shipped 10 Hz with early cycles: the client sets the worker's
//     request mailbox, the worker posts its notice in its cycle, the client's later cycle
//     polls it (guard and get); beside it the bare protocol, the same four calls made
//     straight from one thread against a servant that posts the notice in its set,
// each also beside a plain memcpy of the same bytes;
//   - a data port up to read() returning beside the raw call of the same CDR bytes, the
//     two alternated in one loop, for items of 1, 12.6, 25 and 35 MB (one camera image) and
//     50 MB (the four-camera set), with the minor page faults of each call in both
//     processes (ru_minflt of this one, the same counter of the peer read from /proc).
// The peer process is forked before this process starts its ORB; it hands its references
// over a pipe and serves until it is told to stop.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/LayerDefaults.h>
#include <rtm/OrbOptions.h>
#include <rtm/OutPort.h>
#include <rtm/PeriodicExecutionContext.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/peer_orb.h"
#include "bench/support/peer_process.h"
#include "echo_servants.h"
#include "reading_in_port.h"
#include "test_image.h"

namespace {

CORBA::ORB_var g_orb;
EchoServ::EchoMailbox_var g_mailbox;
RTMTransport::InPortCdr_var g_inport;
RTMTransport::InPortCdr_var g_readingInport;
RTMTransport::InPortCdr_var g_sink;
RTMTransport::InPortCdr_var g_readingSet;
pid_t g_peer = -1;
EchoServ::EchoMailbox_var g_request;
EchoServ::EchoMailbox_var g_notice;
EchoServ::EchoMailbox_var g_bareRequest;
EchoServ::EchoMailbox_var g_bareNotice;

// The raw call: takes the bytes and does nothing with them.
class Sink : public POA_RTMTransport::InPortCdr {
 public:
  CORBA::Boolean put(const RTMTransport::CdrBytes&) override { return true; }
};

// The bare protocol's servant: a set on it posts the notice at once.
class PostingMailbox : public rtm_test::EchoMailboxSVC_impl {
 public:
  explicit PostingMailbox(rtm_test::EchoMailboxSVC_impl& notice) : m_notice(notice) {}
  CORBA::UShort usSetEcho(CORBA::ULong p1, const char* p2) override {
    rtm_test::EchoMailboxSVC_impl::usSetEcho(p1, p2);
    m_notice.usSetEcho(p1, p2);
    return 0;
  }

 private:
  rtm_test::EchoMailboxSVC_impl& m_notice;
};

// The worker component: takes a new request in its cycle and posts its notice.
class Worker : public RTC::DataFlowComponentBase {
 public:
  Worker() : RTC::DataFlowComponentBase(nullptr) {}
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const CORBA::ULong request = m_request.last();
    if (request != m_taken) {
      m_taken = request;
      m_notice.usSetEcho(request, "done");
    }
    return RTC::RTC_OK;
  }
  rtm_test::EchoMailboxSVC_impl m_request;
  rtm_test::EchoMailboxSVC_impl m_notice;

 private:
  CORBA::ULong m_taken = 4294967295u;
};

// The client component: when asked, sends a request in its cycle and polls the notice
// in the cycles after, as the system's clients do.
class Client : public RTC::DataFlowComponentBase {
 public:
  Client() : RTC::DataFlowComponentBase(nullptr) {}
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const CORBA::ULong wanted = m_wanted.load();
    if (wanted == m_sent && m_answered.load() == wanted) return RTC::RTC_OK;
    if (wanted != m_sent) {
      if (!g_request->_non_existent() && g_request->usSetEcho(wanted, "go") == 0) m_sent = wanted;
      return RTC::RTC_OK;
    }
    if (g_notice->_non_existent()) return RTC::RTC_OK;
    CORBA::ULong value = 0;
    CORBA::String_var text;
    g_notice->GetEcho(value, text.out());
    if (value == wanted) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answered = value;
      m_done.notify_all();
    }
    return RTC::RTC_OK;
  }
  // The bench thread: asks for one round trip and waits for its notice.
  void roundTrip(CORBA::ULong n) {
    m_wanted = n;
    notifyWork();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_answered.load() == n; });
  }

 private:
  std::atomic<CORBA::ULong> m_wanted{0};
  std::atomic<CORBA::ULong> m_answered{0};
  CORBA::ULong m_sent = 0;
  std::mutex m_mutex;
  std::condition_variable m_done;
};

// A component's context as a program runs it: the shipped rate and cycle policy.
std::unique_ptr<rtm::PeriodicExecutionContext> runContext(RTC::RTObject_impl& comp) {
  coil::Properties shipped;
  shipped.load(SHIPPED_CONFIG);
  auto ec = std::make_unique<rtm::PeriodicExecutionContext>(
      comp, 0, rtm::layerValue<double>(shipped, "exec_cxt.periodic.rate"),
      rtm::cyclePolicyFrom(shipped));
  ec->initialize();
  ec->start();
  ec->request(rtm::PeriodicExecutionContext::Request::kActivate, std::chrono::seconds(5));
  return ec;
}

// The peer: an ORB with the layer's options, a mailbox servant and a camera in-port.
[[noreturn]] void servePeer(int out_fd) {
  bench::PeerOrb peer(coil::Properties{});
  static rtm_test::EchoMailboxSVC_impl mailbox;
  static RTC::CameraImage image;
  static RTC::InPort<RTC::CameraImage> in("inImage", image);
  in.setBufferLength(1);
  static RTC::CameraImage read_image;
  static rtm_test::ReadingInPort<RTC::CameraImage> reading("inReadImage", read_image);
  static RTC::MultiCameraImages read_set;
  static rtm_test::ReadingInPort<RTC::MultiCameraImages> reading_set("inReadSet", read_set);
  static Sink sink;
  static Worker worker;
  static rtm_test::EchoMailboxSVC_impl bare_notice;
  static PostingMailbox bare_request(bare_notice);
  peer.publish({&mailbox, &in.servant(), &reading.servant(), &sink, &worker.m_request,
                &worker.m_notice, &bare_request, &bare_notice, &reading_set.servant()});
  static auto worker_ec = runContext(worker);
  peer.serve(out_fd);
}

void BM_MailboxCall(benchmark::State& state) {
  CORBA::ULong i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g_mailbox->usSetEcho(++i, "echo"));
}
BENCHMARK(BM_MailboxCall);

void BM_GuardedPoll(benchmark::State& state) {
  for (auto _ : state) {
    if (g_mailbox->_non_existent()) state.SkipWithError("peer gone");
    CORBA::ULong p1 = 0;
    CORBA::String_var p2;
    g_mailbox->GetEcho(p1, p2.out());
    benchmark::DoNotOptimize(p1);
  }
}
BENCHMARK(BM_GuardedPoll);

// What a mailbox call carries (an unsigned long and a short text), copied in memory.
void BM_MemcpyMailboxBytes(benchmark::State& state) {
  char src[16] = "0123echo";
  char dst[16];
  for (auto _ : state) {
    std::memcpy(dst, src, sizeof src);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyMailboxBytes);

void BM_CameraImageThroughDataPort(benchmark::State& state) {
  RTC::CameraImage image = rtm_test::makeTestImage(2048, 2048);
  RTC::OutPort<RTC::CameraImage> out("outImage", image);
  out.setTarget(out.addTarget("Peer0.rtc/inImage.inport"), g_inport.in());
  for (auto _ : state) {
    if (!out.write()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.pixels.length());
}
BENCHMARK(BM_CameraImageThroughDataPort)->Unit(benchmark::kMillisecond)->UseRealTime();

// Write to the reader's read() returning.
void BM_CameraImageThroughDataPortAndRead(benchmark::State& state) {
  RTC::CameraImage image = rtm_test::makeTestImage(2048, 2048);
  RTC::OutPort<RTC::CameraImage> out("outImage", image);
  out.setTarget(out.addTarget("Peer0.rtc/inReadImage.inport"), g_readingInport.in());
  for (auto _ : state) {
    if (!out.write()) state.SkipWithError("write or read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.pixels.length());
}
BENCHMARK(BM_CameraImageThroughDataPortAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes as one raw call.
void BM_RawCallCameraImageBytes(benchmark::State& state) {
  const RTC::CameraImage image = rtm_test::makeTestImage(2048, 2048);
  cdrMemoryStream out;
  image >>= out;
  const RTMTransport::CdrBytes bytes(out.bufSize(), out.bufSize(),
                                     static_cast<CORBA::Octet*>(out.bufPtr()), false);
  for (auto _ : state) {
    if (!g_sink->put(bytes)) state.SkipWithError("raw call failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.length());
}
BENCHMARK(BM_RawCallCameraImageBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Minor page faults so far of this process and the peer: a buffer that is mapped afresh
// for every call shows as one fault per 4 KiB page of it.
long faultsSoFar() {
  struct rusage own {};
  ::getrusage(RUSAGE_SELF, &own);
  long peer = 0;
  std::ifstream stat("/proc/" + std::to_string(g_peer) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // The fields after the command's closing parenthesis: minflt is the 8th of them.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 8 && rest >> field; ++i) {
    }
    peer = std::atol(field.c_str());
  }
  return own.ru_minflt + peer;
}

template <class T>
size_t cdrBytes(const T& value) {
  cdrMemoryStream out;
  value >>= out;
  return out.bufSize();
}

// Four 2048 x 2048 x 3 camera images, 50 MB.
RTC::MultiCameraImages fourCameraSet() {
  RTC::MultiCameraImages set;
  set.tm.sec = set.tm.nsec = 0;
  set.data.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) set.data[i] = rtm_test::makeTestImage(2048, 2048);
  return set;
}

// VmRSS of /proc/<pid>/status in MB.
long residentMb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
  }
  return kb / 1024;
}

// A data port up to the reader's read() beside the raw call of the same bytes, alternated
// in one loop so that both see the same load; ratio is port / raw.
template <class T>
void portBesideRaw(benchmark::State& state, T& value, RTMTransport::InPortCdr_ptr reader) {
  RTC::OutPort<T> out("outItem", value);
  out.setTarget(out.addTarget("Peer0.rtc/inItem.inport"), reader);
  cdrMemoryStream marshalled;
  value >>= marshalled;
  const RTMTransport::CdrBytes bytes(marshalled.bufSize(), marshalled.bufSize(),
                                     static_cast<CORBA::Octet*>(marshalled.bufPtr()), false);
  using Clock = std::chrono::steady_clock;
  // The first calls map the buffers that later ones reuse: not counted.
  for (int i = 0; i < 2; ++i) {
    if (!out.write() || !g_sink->put(bytes)) state.SkipWithError("warm-up failed");
  }
  double port_s = 0, raw_s = 0;
  long port_faults = 0, raw_faults = 0;
  for (auto _ : state) {
    const long f0 = faultsSoFar();
    const auto t0 = Clock::now();
    const bool port_ok = out.write();
    const auto t1 = Clock::now();
    const long f1 = faultsSoFar();
    const auto t2 = Clock::now();
    const bool raw_ok = g_sink->put(bytes);
    const auto t3 = Clock::now();
    const long f2 = faultsSoFar();
    if (!port_ok || !raw_ok) state.SkipWithError("write or raw call failed");
    port_s += std::chrono::duration<double>(t1 - t0).count();
    raw_s += std::chrono::duration<double>(t3 - t2).count();
    port_faults += f1 - f0;
    raw_faults += f2 - f1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = bytes.length() / 1e6;
  state.counters["port_ms"] = port_s / n * 1e3;
  state.counters["raw_ms"] = raw_s / n * 1e3;
  state.counters["ratio"] = raw_s > 0 ? port_s / raw_s : 0;
  state.counters["port_GBps"] = bytes.length() * n / port_s / 1e9;
  state.counters["raw_GBps"] = bytes.length() * n / raw_s / 1e9;
  state.counters["port_faults"] = port_faults / n;
  state.counters["raw_faults"] = raw_faults / n;
}

// The data port alone, up to read(): its cost per byte at each size without a raw call
// beside it (a raw call that maps its buffer afresh also costs the calls around it).
template <class T>
void portAlone(benchmark::State& state, T& value, RTMTransport::InPortCdr_ptr reader) {
  RTC::OutPort<T> out("outItem", value);
  out.setTarget(out.addTarget("Peer0.rtc/inItem.inport"), reader);
  for (int i = 0; i < 2; ++i) {
    if (!out.write()) state.SkipWithError("warm-up failed");
  }
  const long f0 = faultsSoFar();
  for (auto _ : state) {
    if (!out.write()) state.SkipWithError("write failed");
  }
  const long faults = faultsSoFar() - f0;
  const double n = static_cast<double>(state.iterations());
  state.counters["faults"] = faults / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cdrBytes(value));
}

void BM_DataPortAloneImage(benchmark::State& state) {
  const auto side = static_cast<unsigned short>(state.range(0));
  RTC::CameraImage image = rtm_test::makeTestImage(side, side);
  portAlone(state, image, g_readingInport.in());
}
BENCHMARK(BM_DataPortAloneImage)
    ->Arg(592)
    ->Arg(2048)
    ->Arg(2887)
    ->Arg(3416)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

void BM_DataPortAloneCameraSet(benchmark::State& state) {
  RTC::MultiCameraImages set = fourCameraSet();
  portAlone(state, set, g_readingSet.in());
}
BENCHMARK(BM_DataPortAloneCameraSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// One camera image of side x side x 3 bytes.
void BM_DataPortBesideRawImage(benchmark::State& state) {
  const auto side = static_cast<unsigned short>(state.range(0));
  RTC::CameraImage image = rtm_test::makeTestImage(side, side);
  portBesideRaw(state, image, g_readingInport.in());
}
// 1 MB, 12.6 MB (one 2048 x 2048 camera), 25 MB (below glibc's mapping ceiling), 35 MB.
BENCHMARK(BM_DataPortBesideRawImage)
    ->Arg(592)
    ->Arg(2048)
    ->Arg(2887)
    ->Arg(3416)
    ->UseRealTime()
    ->MinTime(1.0);

// The four-camera set: four 2048 x 2048 x 3 images, 50 MB.
void BM_DataPortBesideRawCameraSet(benchmark::State& state) {
  RTC::MultiCameraImages set = fourCameraSet();
  portBesideRaw(state, set, g_readingSet.in());
}
BENCHMARK(BM_DataPortBesideRawCameraSet)->UseRealTime()->MinTime(1.0);

void BM_RequestNoticeRoundTrip(benchmark::State& state) {
  static Client client;
  static auto client_ec = runContext(client);
  static CORBA::ULong n = 0;
  for (auto _ : state) client.roundTrip(++n);
}
BENCHMARK(BM_RequestNoticeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same protocol with no cycles: guarded set, then guarded poll.
void BM_BareRequestNoticeProtocol(benchmark::State& state) {
  CORBA::ULong n = 0;
  for (auto _ : state) {
    ++n;
    if (g_bareRequest->_non_existent() || g_bareRequest->usSetEcho(n, "go") != 0) {
      state.SkipWithError("request refused");
    }
    CORBA::ULong value = 0;
    while (value != n) {
      if (g_bareNotice->_non_existent()) state.SkipWithError("peer gone");
      CORBA::String_var text;
      g_bareNotice->GetEcho(value, text.out());
    }
  }
}
BENCHMARK(BM_BareRequestNoticeProtocol)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyCameraImage(benchmark::State& state) {
  const size_t n = 2048u * 2048u * 3u;
  std::vector<unsigned char> src(n, 7), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_MemcpyCameraImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The programs leave glibc's heap rule alone, and so does this benchmark: blocks above
  // its adaptive ceiling of 32 MiB are mapped afresh at every call, which the raw call's
  // receive buffer shows at 35 and 50 MB. FV_BENCH_KEEP_HEAP_BYTES=<n> (both processes,
  // the peer through the fork) keeps blocks up to n bytes in the heap instead, to see the
  // raw call without that cost; no program sets it.
  if (const char* keep = std::getenv("FV_BENCH_KEEP_HEAP_BYTES")) {
    const int bytes = std::atoi(keep);
    if (bytes > 0) {
      ::mallopt(M_MMAP_THRESHOLD, bytes);
      ::mallopt(M_TRIM_THRESHOLD, bytes);
    }
  }
  const bench::Peer forked = bench::forkPeer(9, servePeer);
  if (forked.pid < 0) return 1;
  const pid_t peer = forked.pid;
  const std::vector<std::string>& iors = forked.iors;

  coil::Properties config;
  int orb_argc = 0;
  char* orb_argv[] = {nullptr};
  g_orb = rtm::OrbOptions(config).initOrb(orb_argc, orb_argv);
  auto ref = [&](int i) { return g_orb->string_to_object(iors[i].c_str()); };
  g_mailbox = EchoServ::EchoMailbox::_narrow(CORBA::Object_var(ref(0)));
  g_inport = RTMTransport::InPortCdr::_narrow(CORBA::Object_var(ref(1)));
  g_readingInport = RTMTransport::InPortCdr::_narrow(CORBA::Object_var(ref(2)));
  g_sink = RTMTransport::InPortCdr::_narrow(CORBA::Object_var(ref(3)));
  g_request = EchoServ::EchoMailbox::_narrow(CORBA::Object_var(ref(4)));
  g_notice = EchoServ::EchoMailbox::_narrow(CORBA::Object_var(ref(5)));
  g_bareRequest = EchoServ::EchoMailbox::_narrow(CORBA::Object_var(ref(6)));
  g_bareNotice = EchoServ::EchoMailbox::_narrow(CORBA::Object_var(ref(7)));
  g_readingSet = RTMTransport::InPortCdr::_narrow(CORBA::Object_var(ref(8)));
  g_peer = peer;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // What the two processes hold once the items have passed: the ports keep one spare item
  // each besides the reader's value, the heap what the setting lets it keep.
  std::printf("resident after the runs: this process %ld MB, peer %ld MB\n", residentMb("self"),
              residentMb(std::to_string(peer)));

  g_mailbox = EchoServ::EchoMailbox::_nil();
  g_inport = RTMTransport::InPortCdr::_nil();
  g_readingInport = RTMTransport::InPortCdr::_nil();
  g_sink = RTMTransport::InPortCdr::_nil();
  g_request = EchoServ::EchoMailbox::_nil();
  g_notice = EchoServ::EchoMailbox::_nil();
  g_bareRequest = EchoServ::EchoMailbox::_nil();
  g_bareNotice = EchoServ::EchoMailbox::_nil();
  g_readingSet = RTMTransport::InPortCdr::_nil();
  g_orb->destroy();
  ::kill(peer, SIGTERM);
  int status = 0;
  ::waitpid(peer, &status, 0);
  return 0;
}
