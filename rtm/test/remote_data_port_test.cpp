// Data-port items between two processes, where a write is marshalled straight into the
// request and a put decoded straight from it (in one process the call is made without a
// request, so only here does the wire path run). The peer program (data_port_peer.cpp)
// serves one in-port of each type; each put it takes (or refuses) leaves a digest of what
// its reader got in a mailbox, which this process compares with the digest of what it
// wrote.
#include <gtest/gtest.h>
#include <rtm/DataTypes.h>
#include <rtm/OutPort.h>
#include <rtm/testing/LocalOrb.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "echo_servants.h"
#include "item_digest.h"
#include "test_image.h"
#include "tests/support/child_process.h"

namespace {

// The peer's item limit: a 2048 x 2048 image passes, a 2600 x 2600 one does not.
constexpr size_t kPeerItemLimit = 20000000;

// The peer, started once for the test program; its references, mailbox first.
struct Peer {
  std::unique_ptr<fvtest::ChildProcess> process;
  std::vector<std::string> iors;
};

Peer& peer() {
  static Peer p = [] {
    // The test is about the bytes, not the time: a 12.6 MB item through a sanitized,
    // loaded peer may take longer than the layer's 300 ms call time-out.
    rtm::testing::LocalOrb::orb();
    omniORB::setClientCallTimeout(20000);
    Peer started;
    started.process = std::make_unique<fvtest::ChildProcess>(
        PEER_PATH, std::vector<std::string>{std::to_string(kPeerItemLimit)}, "/dev/null");
    fvtest::Line line;
    for (int i = 0; i < 6; ++i) {
      if (!started.process->waitLineStartingWith("ior ", fvtest::Ms(10000), &line)) break;
      started.iors.push_back(line.text.substr(4));
    }
    return started;
  }();
  return p;
}

CORBA::Object_ptr peerRef(int i) {
  if (static_cast<size_t>(i) >= peer().iors.size()) return CORBA::Object::_nil();
  return rtm::testing::LocalOrb::orb()->string_to_object(peer().iors[i].c_str());
}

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
    EXPECT_EQ(lastTaken(), taken ? rtm_test::itemDigest(value) : 0u) << "write " << i;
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
  ASSERT_EQ(peer().iors.size(), 6u) << "the peer did not start";
  expectWrites<RTC::CameraImage>(1, {{image(1000, 1000, 1.0), true},
                                     {image(2048, 2048, 0.25), true},
                                     {image(31, 17, 2.0), true},
                                     {image(2600, 2600, 1.0), false},  // over the limit
                                     {image(5, 5, 3.0), true},
                                     {image(2048, 2048, 0.5), true}});
}

TEST(RemoteDataPortTest, EveryPortTypeArrivesAsWritten) {
  ASSERT_EQ(peer().iors.size(), 6u) << "the peer did not start";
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
  ASSERT_EQ(peer().iors.size(), 6u) << "the peer did not start";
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
