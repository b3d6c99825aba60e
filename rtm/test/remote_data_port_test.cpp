// Data-port items between two processes, where a write is marshalled straight into the
// request and a put decoded straight from it (in one process the call is made without a
// request, so only here does the wire path run). The peer process serves one in-port of
// each type; each put it takes (or refuses) leaves a digest of what its reader got in a
// mailbox, which this process compares with the digest of what it wrote.
#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Limits.h>
#include <rtm/OrbOptions.h>
#include <rtm/OutPort.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bench/support/peer_process.h"
#include "echo_servants.h"
#include "test_image.h"

namespace {

// The peer's item limit: a 2048 x 2048 image passes, a 2600 x 2600 one does not.
constexpr size_t kPeerItemLimit = 20000000;

std::vector<std::string> g_iors;

// Padding zeroed, so equal values give equal bytes.
template <class T>
CORBA::ULong digest(const T& value) {
  cdrMemoryStream out(CORBA::ULong{0}, true);
  value >>= out;
  CORBA::ULong h = 2166136261u;
  const auto* p = static_cast<const unsigned char*>(out.bufPtr());
  for (size_t i = 0; i < out.bufSize(); ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The peer's in-port: reads each item it takes and posts its digest, or "refused".
template <class T>
class DigestPort : public RTC::InPort<T> {
 public:
  DigestPort(const char* name, rtm_test::EchoMailboxSVC_impl& mailbox)
      : RTC::InPort<T>(name, m_value), m_mailbox(mailbox) {}
  bool putStream(cdrStream& in, size_t length) override {
    const bool taken = RTC::InPort<T>::putStream(in, length) && this->read();
    m_mailbox.usSetEcho(taken ? digest(m_value) : 0, taken ? "taken" : "refused");
    return taken;
  }

 private:
  T m_value{};
  rtm_test::EchoMailboxSVC_impl& m_mailbox;
};

[[noreturn]] void servePeer(int out_fd) {
  coil::Properties config;
  int argc = 0;
  char* argv[] = {nullptr};
  CORBA::ORB_var orb = rtm::OrbOptions(config).initOrb(argc, argv);
  rtm::Limits limits = rtm::limits();
  limits.max_item_bytes = kPeerItemLimit;
  rtm::setLimits(limits);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  PortableServer::POAManager_var(poa->the_POAManager())->activate();
  static rtm_test::EchoMailboxSVC_impl mailbox;
  static DigestPort<RTC::CameraImage> image("inImage", mailbox);
  static DigestPort<RTC::MultiCameraImages> set("inSet", mailbox);
  static DigestPort<RTC::TimedStringSeq> records("inRecords", mailbox);
  static DigestPort<RTC::TimedString> text("inText", mailbox);
  static DigestPort<RTC::GPSData> gps("inGps", mailbox);
  std::string iors;
  for (PortableServer::ServantBase* s : std::initializer_list<PortableServer::ServantBase*>{
           &mailbox, &image.servant(), &set.servant(), &records.servant(), &text.servant(),
           &gps.servant()}) {
    PortableServer::ObjectId_var id = poa->activate_object(s);
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(ref.in());
    iors += std::string(ior.in()) + "\n";
  }
  // The references are the readiness signal: every servant is active by now.
  if (::write(out_fd, iors.data(), iors.size()) < 0) ::_exit(1);
  orb->run();
  ::_exit(0);
}

CORBA::ORB_ptr orb() {
  static CORBA::ORB_var the_orb = [] {
    coil::Properties config;
    int argc = 0;
    char* argv[] = {nullptr};
    return rtm::OrbOptions(config).initOrb(argc, argv);
  }();
  return the_orb.in();
}

CORBA::Object_ptr peerRef(int i) { return orb()->string_to_object(g_iors.at(i).c_str()); }

// What the peer's reader got from the last put: its digest, or 0 when refused.
CORBA::ULong lastTaken() {
  static EchoServ::EchoMailbox_var mailbox =
      EchoServ::EchoMailbox::_narrow(CORBA::Object_var(peerRef(0)));
  CORBA::ULong value = 0;
  CORBA::String_var text;
  mailbox->GetEcho(value, text.out());
  return value;
}

// Writes each value through an out-port aimed at the peer's in-port `ref_index`; each
// must be taken (and read back identical) or refused as `taken` says.
template <class T>
void expectWrites(int ref_index, const std::vector<std::pair<T, bool>>& writes) {
  T value{};
  RTC::OutPort<T> out("outItem", value);
  out.setTarget(out.addTarget("Peer0.rtc/inItem.inport"), CORBA::Object_var(peerRef(ref_index)));
  for (size_t i = 0; i < writes.size(); ++i) {
    value = writes[i].first;
    const bool taken = writes[i].second;
    EXPECT_EQ(out.write(), taken) << "write " << i;
    EXPECT_EQ(lastTaken(), taken ? digest(value) : 0u) << "write " << i;
  }
}

RTC::CameraImage image(unsigned short w, unsigned short h, double f_div) {
  RTC::CameraImage img = rtm_test::makeTestImage(w, h);
  img.fDiv = f_div;
  return img;
}

RTC::MultiCameraImages cameraSet(std::initializer_list<unsigned short> widths) {
  RTC::MultiCameraImages set;
  set.tm.sec = 40;
  set.tm.nsec = 41;
  set.data.length(static_cast<CORBA::ULong>(widths.size()));
  CORBA::ULong i = 0;
  for (unsigned short w : widths) {
    set.data[i] = image(w, 301, 0.5 + i);
    ++i;
  }
  return set;
}

// A smaller item after a larger one, items after a refused one: what the reader gets is
// the item just written, not padded to the buffers the last one left nor mixed with them.
TEST(RemoteDataPortTest, ImagesOfEverySizeArriveExactlyAfterLargerAndRefusedOnes) {
  expectWrites<RTC::CameraImage>(1, {{image(1000, 1000, 1.0), true},
                                     {image(2048, 2048, 0.25), true},
                                     {image(31, 17, 2.0), true},
                                     {image(2600, 2600, 1.0), false},  // over the limit
                                     {image(5, 5, 3.0), true},
                                     {image(2048, 2048, 0.5), true}});
}

TEST(RemoteDataPortTest, EveryPortTypeArrivesAsWritten) {
  expectWrites<RTC::MultiCameraImages>(2, {{cameraSet({640, 7, 1001, 2}), true},
                                           {cameraSet({3}), true},
                                           {cameraSet({2048, 2048, 2048}), true}});
  RTC::TimedStringSeq records;
  records.tm.sec = 1;
  records.tm.nsec = 2;
  records.data.length(2000);
  for (CORBA::ULong i = 0; i < 2000; ++i) {
    records.data[i] = CORBA::string_dup(i % 2 ? "" : "{'file_name': '\xE8\xA1\xA8.jpg'}");
  }
  records.data[999] = CORBA::string_dup(std::string(70000, 'r').c_str());
  RTC::TimedStringSeq one;
  one.tm.sec = 3;
  one.tm.nsec = 4;
  one.data.length(1);
  one.data[0] = CORBA::string_dup("a");
  expectWrites<RTC::TimedStringSeq>(3, {{records, true}, {one, true}});
  RTC::TimedString text;
  text.tm.sec = 5;
  text.tm.nsec = 6;
  text.data = CORBA::string_dup("\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xAB c:/DBRelateData/MapData/");
  expectWrites<RTC::TimedString>(4, {{text, true}});
  RTC::GPSData gps{};
  gps.tm.sec = 7;
  gps.latitude = 35.681236;
  gps.longitude = 139.767125;
  gps.heading = -12.5;
  gps.num_satellites = 11;
  gps.fix_type = 1;
  expectWrites<RTC::GPSData>(5, {{gps, true}});
}

// Bytes that end before the value does, sent as a plain call, are refused, and the port
// takes the next item whole.
TEST(RemoteDataPortTest, TruncatedBytesAreRefusedAndThePortGoesOn) {
  RTMTransport::InPortCdr_var port =
      RTMTransport::InPortCdr::_narrow(CORBA::Object_var(peerRef(1)));
  cdrMemoryStream out;
  image(300, 200, 1.0) >>= out;
  const size_t whole = out.bufSize();
  for (size_t cut : {size_t{3}, size_t{30}, whole / 2, whole - 1}) {
    const RTMTransport::CdrBytes bytes(static_cast<CORBA::ULong>(cut),
                                       static_cast<CORBA::ULong>(cut),
                                       static_cast<CORBA::Octet*>(out.bufPtr()), false);
    EXPECT_FALSE(port->put(bytes)) << cut;
    EXPECT_EQ(lastTaken(), 0u) << cut;
  }
  expectWrites<RTC::CameraImage>(1, {{image(300, 200, 1.0), true}});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before this process starts its ORB: the child must not inherit its threads.
  const bench::Peer peer = bench::forkPeer(6, servePeer);
  if (peer.pid < 0) return 1;
  g_iors = peer.iors;
  const int result = RUN_ALL_TESTS();
  orb()->destroy();
  ::kill(peer.pid, SIGTERM);
  int status = 0;
  ::waitpid(peer.pid, &status, 0);
  return result;
}
