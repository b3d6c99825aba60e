// The layer's calls on each transport it offers, in one run so that the ratios compare like
// with like: the Unix-socket default, TLS with certificates of a fresh authority (made by
// scripts/make-certs.sh into a temporary folder) and TCP on loopback, each with
//   - one remote mailbox call (usSetEcho),
//   - a guarded poll as the components make it (_non_existent, then Get),
//   - one 2048x2048x3 RTC::CameraImage through a data port, from write to the reader's
//     read() returning (the peer's put reads the item before it returns).
// One peer process per transport, each listening on that transport only, forked before this
// process starts its ORB. At the end the ratios unix/tcp and tls/tcp of each are printed.
#include <benchmark/benchmark.h>
#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OrbOptions.h>
#include <rtm/OutPort.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/peer_orb.h"
#include "bench/support/peer_process.h"
#include "echo_servants.h"
#include "reading_in_port.h"
#include "test_image.h"

namespace {

struct Kind {
  const char* name;
  std::string settings;  // the peer's corba.* keys
};

std::vector<Kind> g_kinds;
size_t g_peerKind = 0;  // which kind the next forked peer serves
CORBA::ORB_var g_orb;
std::vector<EchoServ::EchoMailbox_var> g_mailboxes;
std::vector<RTMTransport::InPortCdr_var> g_readers;

coil::Properties propertiesOf(const std::string& text) {
  coil::Properties p;
  for (const auto& line : coil::splitList(text, '\n')) p.loadLine(line);
  return p;
}

[[noreturn]] void servePeer(int out_fd) {
  bench::PeerOrb peer(propertiesOf(g_kinds[g_peerKind].settings));
  static rtm_test::EchoMailboxSVC_impl mailbox;
  static RTC::CameraImage image;
  // The in-port's own servant decodes each put, then reads it before the put returns.
  static rtm_test::ReadingInPort<RTC::CameraImage> reading("inReadImage", image);
  peer.publish({&mailbox, &reading.servant()});
  peer.serve(out_fd);
}

void mailboxCall(benchmark::State& state, size_t kind) {
  CORBA::ULong i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g_mailboxes[kind]->usSetEcho(++i, "echo"));
}

void guardedPoll(benchmark::State& state, size_t kind) {
  EchoServ::EchoMailbox_ptr mailbox = g_mailboxes[kind].in();
  for (auto _ : state) {
    if (mailbox->_non_existent()) state.SkipWithError("peer gone");
    CORBA::ULong p1 = 0;
    CORBA::String_var p2;
    mailbox->GetEcho(p1, p2.out());
    benchmark::DoNotOptimize(p1);
  }
}

void imageThroughDataPortAndRead(benchmark::State& state, size_t kind) {
  RTC::CameraImage image = rtm_test::makeTestImage(2048, 2048);
  RTC::OutPort<RTC::CameraImage> out("outImage", image);
  out.setTarget(out.addTarget("Peer0.rtc/inReadImage.inport"), g_readers[kind].in());
  for (auto _ : state) {
    if (!out.write()) state.SkipWithError("write or read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.pixels.length());
}

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        m_realTime[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
  }
  void printRatios(const std::vector<std::string>& calls) const {
    std::printf("\n%-36s %10s %10s\n", "ratio (real time)", "unix/tcp", "tls/tcp");
    for (const auto& call : calls) {
      const double tcp = timeOf(call + "/tcp");
      if (tcp <= 0) continue;
      std::printf("%-36s %10.3f %10.3f\n", call.c_str(), timeOf(call + "/unix") / tcp,
                  timeOf(call + "/tls") / tcp);
    }
  }

 private:
  double timeOf(const std::string& name) const {
    const auto it = m_realTime.find(name);
    return it == m_realTime.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_realTime;
};

}  // namespace

int main(int argc, char** argv) {
  char folder_template[] = "/tmp/bench_transport_kinds.XXXXXX";
  const char* made = ::mkdtemp(folder_template);
  if (made == nullptr) return 1;
  const std::string dir = made;
  const std::string certs = dir + "/certs";
  const std::string make = std::string(MAKE_CERTS_PATH) + " " + certs + " peer bench >/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "bench_transport_kinds: %s failed\n", MAKE_CERTS_PATH);
    return 1;
  }
  const std::string sockets = "corba.socket_dir: " + dir + "/sockets\n";
  const std::string tls_files = "corba.ssl.ca_file: " + certs + "/ca.pem\n";
  g_kinds = {
      {"unix", sockets + "corba.endpoint: giop:unix:\n"},
      {"tls", tls_files + "corba.ssl.key_file: " + certs + "/peer.pem\n" +
                  "corba.endpoint: giop:ssl:127.0.0.1:\n"},
      {"tcp", "corba.endpoint: giop:tcp:127.0.0.1:\n"},
  };
  std::vector<pid_t> peers;
  std::vector<std::vector<std::string>> iors;
  for (g_peerKind = 0; g_peerKind < g_kinds.size(); ++g_peerKind) {
    const bench::Peer forked = bench::forkPeer(2, servePeer);
    if (forked.pid < 0) return 1;
    peers.push_back(forked.pid);
    iors.push_back(forked.iors);
  }

  // This side holds a certificate of the same authority and can call on every transport.
  coil::Properties config =
      propertiesOf(sockets + tls_files + "corba.ssl.key_file: " + certs + "/bench.pem\n");
  int orb_argc = 0;
  char* orb_argv[] = {nullptr};
  g_orb = rtm::OrbOptions(config).initOrb(orb_argc, orb_argv);
  for (const auto& refs : iors) {
    CORBA::Object_var mailbox = g_orb->string_to_object(refs[0].c_str());
    CORBA::Object_var reader = g_orb->string_to_object(refs[1].c_str());
    g_mailboxes.push_back(EchoServ::EchoMailbox::_narrow(mailbox));
    g_readers.push_back(RTMTransport::InPortCdr::_narrow(reader));
  }

  const std::vector<std::string> calls{"MailboxCall", "GuardedPoll",
                                       "CameraImageThroughDataPortAndRead"};
  // Each call on the three transports one after another, so that a change of the machine's
  // load in the run shifts a ratio as little as it can.
  for (size_t k = 0; k < g_kinds.size(); ++k) {
    benchmark::RegisterBenchmark((calls[0] + "/" + g_kinds[k].name).c_str(), mailboxCall, k);
  }
  for (size_t k = 0; k < g_kinds.size(); ++k) {
    benchmark::RegisterBenchmark((calls[1] + "/" + g_kinds[k].name).c_str(), guardedPoll, k);
  }
  for (size_t k = 0; k < g_kinds.size(); ++k) {
    benchmark::RegisterBenchmark((calls[2] + "/" + g_kinds[k].name).c_str(),
                                 imageThroughDataPortAndRead, k)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(calls);
  benchmark::Shutdown();

  g_mailboxes.clear();
  g_readers.clear();
  g_orb->destroy();
  for (const pid_t peer : peers) {
    ::kill(peer, SIGTERM);
    int status = 0;
    ::waitpid(peer, &status, 0);
  }
  const std::string remove = "rm -rf " + dir;
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
