// Transport costs across two processes on loopback TCP:
//   - one remote mailbox call (usSetEcho),
//   - a guarded poll as the components make it (_non_existent, then Get),
//   - one 2048x2048x3 RTC::CameraImage through a data port (write to arrival: the peer's
//     put returns once the bytes are decoded into its in-port buffer),
// each beside a plain memcpy of the same bytes.
// The peer process is forked before this process starts its ORB; it hands its references
// over a pipe and serves until it is told to stop.
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/OrbOptions.h>
#include <rtm/OutPort.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "echo_servants.h"
#include "test_image.h"

namespace {

CORBA::ORB_var g_orb;
EchoServ::EchoMailbox_var g_mailbox;
RTMTransport::InPortCdr_var g_inport;

std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The peer: an ORB with the layer's options, a mailbox servant and a camera in-port.
[[noreturn]] void servePeer(int out_fd) {
  coil::Properties config;
  int argc = 0;
  char* argv[] = {nullptr};
  CORBA::ORB_var orb = rtm::OrbOptions(config).initOrb(argc, argv);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var mgr = poa->the_POAManager();
  mgr->activate();
  static rtm_test::EchoMailboxSVC_impl mailbox;
  static RTC::CameraImage image;
  static RTC::InPort<RTC::CameraImage> in("inImage", image);
  in.setBufferLength(1);
  PortableServer::ObjectId_var a = poa->activate_object(&mailbox);
  PortableServer::ObjectId_var b = poa->activate_object(&in.servant());
  CORBA::Object_var ra = poa->id_to_reference(a.in());
  CORBA::Object_var rb = poa->id_to_reference(b.in());
  CORBA::String_var sa = orb->object_to_string(ra.in());
  CORBA::String_var sb = orb->object_to_string(rb.in());
  const std::string text = std::string(sa.in()) + "\n" + sb.in() + "\n";
  if (::write(out_fd, text.data(), text.size()) < 0) ::_exit(1);
  orb->run();
  ::_exit(0);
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
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const pid_t peer = ::fork();
  if (peer == 0) {
    ::close(fds[0]);
    servePeer(fds[1]);
  }
  ::close(fds[1]);
  const std::string mailbox_ior = readLine(fds[0]);
  const std::string inport_ior = readLine(fds[0]);
  ::close(fds[0]);

  coil::Properties config;
  int orb_argc = 0;
  char* orb_argv[] = {nullptr};
  g_orb = rtm::OrbOptions(config).initOrb(orb_argc, orb_argv);
  CORBA::Object_var a = g_orb->string_to_object(mailbox_ior.c_str());
  CORBA::Object_var b = g_orb->string_to_object(inport_ior.c_str());
  g_mailbox = EchoServ::EchoMailbox::_narrow(a);
  g_inport = RTMTransport::InPortCdr::_narrow(b);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_mailbox = EchoServ::EchoMailbox::_nil();
  g_inport = RTMTransport::InPortCdr::_nil();
  g_orb->destroy();
  ::kill(peer, SIGTERM);
  int status = 0;
  ::waitpid(peer, &status, 0);
  return 0;
}
