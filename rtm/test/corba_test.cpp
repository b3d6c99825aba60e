// In one process on the loopback ORB, no naming service: consumers, the joiner's
// hand-over, and data ports carried as CDR bytes through the CORBA transport.
#include <gtest/gtest.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Link.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>
#include <unistd.h>

#include <cstdio>

#include "echo_servants.h"
#include "tests/support/servant_activation.h"

namespace {

using rtm::testing::LocalOrb;
using rtm_test::EchoMailboxSVC_impl;
using rtm_test::EchoNoticeSVC_impl;

using Activation = fvtest::ServantActivation;

// Takes one consumer through nil, a wrong type, the right type, the wrong type again and a
// release. After each refusal _ptr() is checked too: still nil before a join, still the mailbox
// after one.
TEST(CorbaConsumerTest, SetObjectRefusesNilAndOtherTypesAndKeepsOwnership) {
  EchoMailboxSVC_impl mailbox;
  EchoNoticeSVC_impl notice;
  Activation mailbox_on(mailbox), notice_on(notice);

  RTC::CorbaConsumer<EchoServ::EchoMailbox> cons;
  EXPECT_TRUE(CORBA::is_nil(cons._ptr()));
  EXPECT_FALSE(cons.setObject(CORBA::Object::_nil()));
  EXPECT_FALSE(cons.setObject(notice_on.ref()));
  EXPECT_TRUE(CORBA::is_nil(cons._ptr()));

  ASSERT_TRUE(cons.setObject(mailbox_on.ref()));
  EXPECT_EQ(cons->usSetEcho(7, "seven"), 0);
  EXPECT_EQ(mailbox.last(), 7u);
  // A refused type leaves the joined reference in place.
  EXPECT_FALSE(cons.setObject(notice_on.ref()));
  EXPECT_FALSE(CORBA::is_nil(cons._ptr()));
  EXPECT_TRUE(cons.getObject()->_is_equivalent(mailbox_on.ref()));

  cons.releaseObject();
  EXPECT_TRUE(CORBA::is_nil(cons._ptr()));
  EXPECT_TRUE(CORBA::is_nil(cons.getObject()));
}

TEST(CorbaConsumerTest, GuardSeesAGoneServantAsAnException) {
  EchoMailboxSVC_impl mailbox;
  Activation on(mailbox);
  RTC::CorbaConsumer<EchoServ::EchoMailbox> cons;
  ASSERT_TRUE(cons.setObject(on.ref()));
  EXPECT_FALSE(cons->_non_existent());
  on.deactivate();
  bool gone = false;
  // _non_existent() can report a vanished object by returning true or by throwing a system
  // exception, so either outcome sets gone. The reference itself is still non-nil, which is why a
  // nil test would not notice.
  try {
    gone = cons->_non_existent();
  } catch (const CORBA::SystemException&) {
    gone = true;
  }
  EXPECT_TRUE(gone);
}

// A component whose onExecute notes whether its consumer was joined.
class Watcher : public RTC::DataFlowComponentBase {
 public:
  Watcher() : RTC::DataFlowComponentBase(nullptr) {}
  RTC::CorbaConsumer<EchoServ::EchoMailbox> m_EchoMailboxCons;
  std::vector<bool> joined;
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const bool before = !CORBA::is_nil(m_EchoMailboxCons._ptr());
    joined.push_back(before);
    return RTC::RTC_OK;
  }
};

TEST(LinkTest, JoinerOfferIsAppliedOnlyBetweenCycles) {
  EchoMailboxSVC_impl first, second;
  Activation first_on(first), second_on(second);
  Watcher comp;
  auto link = std::make_shared<rtm::ConsumerLink>("Echo0.rtc/EchoServ.port/EchoMailbox",
                                                  comp.m_EchoMailboxCons);
  comp.addLink(link);
  rtm::testing::ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  ec.tick();
  link->offer(first_on.ref());
  EXPECT_TRUE(CORBA::is_nil(comp.m_EchoMailboxCons._ptr()));  // not yet: no cycle boundary
  ec.tick();
  // The first tick ran without an offer and noted false; the second applied the offer before
  // onExecute and noted true. Applied after onExecute, it would give false twice.
  EXPECT_EQ(comp.joined, (std::vector<bool>{false, true}));
  comp.m_EchoMailboxCons->usSetEcho(1, "");
  // A provider that came back as a new object: the newest offer wins.
  link->offer(first_on.ref());
  // Both offers fall between the same two ticks, so the second replaces the first unseen. Three
  // offers in this test therefore make only two applied ones.
  link->offer(second_on.ref());
  ec.tick();
  comp.m_EchoMailboxCons->usSetEcho(2, "");
  EXPECT_EQ(first.last(), 1u);
  EXPECT_EQ(second.last(), 2u);
  EXPECT_EQ(link->appliedCount(), 2u);
}

// What the joiner takes as a sign of life instead of a naming look: an answer through
// the reference it offered, heard once per answer count; nothing while a newer offer
// waits, and nothing from an end whose calls did not answer.
TEST(LinkTest, AnAnswerIsHeardOnceAndOnlyThroughTheAppliedReference) {
  EchoMailboxSVC_impl first, second;
  Activation first_on(first), second_on(second);
  Watcher comp;
  auto link = std::make_shared<rtm::ConsumerLink>("Echo0.rtc/EchoServ.port/EchoMailbox",
                                                  comp.m_EchoMailboxCons);
  comp.addLink(link);
  rtm::testing::ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  link->offer(first_on.ref());
  ec.tick();
  EXPECT_FALSE(link->heardSinceLastAsked()) << "joined, but nothing answered yet";
  comp.m_EchoMailboxCons.notePeerAnswered();
  EXPECT_TRUE(link->heardSinceLastAsked());
  EXPECT_FALSE(link->heardSinceLastAsked()) << "the same answer twice";
  comp.m_EchoMailboxCons.forgetPeer();
  EXPECT_FALSE(link->heardSinceLastAsked()) << "a failed call is no answer";
  link->offer(second_on.ref());
  comp.m_EchoMailboxCons.notePeerAnswered();  // the old reference, before the swap
  // While second_on waits, an answer can only have come through the old reference and says nothing
  // about the new provider. After the tick the two agree and the next answer counts.
  EXPECT_FALSE(link->heardSinceLastAsked());
  ec.tick();
  comp.m_EchoMailboxCons.notePeerAnswered();
  EXPECT_TRUE(link->heardSinceLastAsked());
}

RTC::CameraImage makeImage(unsigned short w, unsigned short h) {
  RTC::CameraImage img;
  img.tm.sec = 1700000000;
  img.tm.nsec = 123;
  img.width = w;
  img.height = h;
  img.bpp = 24;
  img.format = CORBA::string_dup("bgr");
  img.fDiv = 0.5;
  // Widening w first makes the product unsigned; two unsigned shorts would be multiplied as int,
  // which 65535 x 65535 overflows. 64 x 48 gives 9,216 bytes.
  const CORBA::ULong n = static_cast<CORBA::ULong>(w) * h * 3;
  img.pixels.length(n);
  // i * 7 cut to a byte repeats every 256 bytes; mixing in i >> 11 changes the pattern from one
  // 2,048-byte block to the next, so a block lost or swapped with its neighbour shows in the
  // comparison.
  for (CORBA::ULong i = 0; i < n; ++i)
    img.pixels[i] = static_cast<CORBA::Octet>((i * 7u) ^ (i >> 11));
  return img;
}

// The lengths are compared before the pixels and && stops at the first difference, so std::equal
// never runs past the end of b's buffer.
bool sameImage(const RTC::CameraImage& a, const RTC::CameraImage& b) {
  return a.tm.sec == b.tm.sec && a.tm.nsec == b.tm.nsec && a.width == b.width &&
         a.height == b.height && a.bpp == b.bpp && std::string(a.format) == b.format.in() &&
         a.fDiv == b.fDiv && a.pixels.length() == b.pixels.length() &&
         std::equal(a.pixels.get_buffer(), a.pixels.get_buffer() + a.pixels.length(),
                    b.pixels.get_buffer());
}

TEST(CdrTransportTest, ValueSurvivesMarshallingAndTruncatedBytesAreRefused) {
  LocalOrb::orb();
  RTC::CameraImage sent = makeImage(64, 48);
  cdrMemoryStream out;
  sent >>= out;
  RTC::CameraImage got;
  RTC::InPort<RTC::CameraImage> in("inImage", got);
  ASSERT_TRUE(in.putCdr(out.bufPtr(), out.bufSize()));
  ASSERT_TRUE(in.read());
  EXPECT_TRUE(sameImage(sent, got));
  // Half the stream breaks off inside the pixel bytes. The read above emptied the port, so
  // isEmpty() shows that nothing of the partial image was buffered.
  EXPECT_FALSE(in.putCdr(out.bufPtr(), out.bufSize() / 2));
  EXPECT_TRUE(in.isEmpty());
}

// Each port is bound to a variable: write() sends sent, read() fills got. The variables are
// declared before their ports so that they exist first and are destroyed last.
class RemoteOutPortTest : public ::testing::Test {
 protected:
  RTC::MultiCameraImages sent;
  RTC::OutPort<RTC::MultiCameraImages> out{"outCrawlerMultiCameraImageDB", sent};
  RTC::MultiCameraImages got;
  RTC::InPort<RTC::MultiCameraImages> in{"inCrawlerMultiCameraImageDB", got};
};

TEST_F(RemoteOutPortTest, FourFullImagesCrossTheTransportIntact) {
  Activation on(in.servant());
  const size_t target = out.addTarget("Blendora0.rtc/inCrawlerMultiCameraImageDB.inport");
  out.setTarget(target, on.ref());
  sent.tm.sec = 5;
  sent.tm.nsec = 6;
  sent.data.length(4);
  // 2048 x 2048 x 3 is 12,582,912 pixel bytes an image, so one write carries 50,331,648, or 48
  // MiB, as a single item.
  for (CORBA::ULong i = 0; i < 4; ++i) sent.data[i] = makeImage(2048, 2048);
  // The four images are otherwise identical; pixel 0, which the pattern makes 0, becomes 99 in the
  // last so that images landing in the wrong places are noticed.
  sent.data[3].pixels[0] = 99;
  ASSERT_TRUE(out.write());
  ASSERT_TRUE(in.read());
  ASSERT_EQ(got.data.length(), 4u);
  for (CORBA::ULong i = 0; i < 4; ++i) EXPECT_TRUE(sameImage(sent.data[i], got.data[i])) << i;
}

TEST_F(RemoteOutPortTest, FailedDeliveryIsRetriedAndAReturningPeerIsServedAgain) {
  sent.data.length(1);
  sent.data[0] = makeImage(4, 4);
  auto activation = std::make_unique<Activation>(in.servant());
  const size_t target = out.addTarget("Blendora0.rtc/inX.inport");
  out.setTarget(target, activation->ref());
  EXPECT_TRUE(out.write());
  activation->deactivate();
  EXPECT_FALSE(out.write());
  // Failing a second time shows that the first failure did not remove the target: with no target
  // configured, write() would return true.
  EXPECT_FALSE(out.write());
  EXPECT_TRUE(out.targetJoined(target));  // kept, not dropped
  activation.reset();
  // The peer is back as a new object; the joiner hands the new reference over.
  Activation again(in.servant());
  // The link gets the index the failed writes used, so the new reference takes the old one's
  // place. No execution context runs here, so the test calls applyPending() itself.
  rtm::OutPortLink link("Blendora0.rtc/inX.inport", out, target);
  link.offer(again.ref());
  link.applyPending();
  EXPECT_TRUE(out.write());
  int arrived = 0;
  while (in.read()) ++arrived;
  // Of four writes the first and the last arrive. The two failed items are not resent later; a
  // retry means that the next write() tries the target again.
  EXPECT_EQ(arrived, 2);
}

TEST(Utf8TextTest, TextCrossesAsWritten) {
  RTC::TimedString sent;
  RTC::OutPort<RTC::TimedString> out("outText", sent);
  RTC::TimedString got;
  RTC::InPort<RTC::TimedString> in("inText", got);
  Activation on(in.servant());
  out.setTarget(out.addTarget("X0.rtc/inText.inport"), on.ref());
  const char* utf8 = "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xAB c:/DBRelateData/MapData/";
  // The string member takes ownership of the char* and frees it, so it gets a copy and not the
  // literal. The leading bytes are outside ASCII, where a code set conversion could alter them.
  sent.data = CORBA::string_dup(utf8);
  ASSERT_TRUE(out.write());
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(got.data, utf8);
}

}  // namespace

namespace {

// Resident memory in KiB, from the second field of statm, which counts pages: 5,000 pages of 4,096
// bytes give 5,000 x 4 = 20,000. Returns 0 when the file cannot be opened or parsed.
long residentKb() {
  long pages_total = 0, pages_resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(f);
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Joining again and again (a provider and an in-port that keep coming back as new
// objects) must not grow memory: old references are released when replaced.
TEST(ReconnectTest, RepeatedRejoinsDoNotGrowMemory) {
  Watcher comp;
  auto cons_link = std::make_shared<rtm::ConsumerLink>("P0.rtc/EchoServ.port/EchoMailbox",
                                                       comp.m_EchoMailboxCons);
  comp.addLink(cons_link);
  RTC::TimedString sent, got;
  RTC::OutPort<RTC::TimedString> out("outText", sent);
  RTC::InPort<RTC::TimedString> in("inText", got);
  auto out_link = std::make_shared<rtm::OutPortLink>("P0.rtc/inText.inport", out,
                                                     out.addTarget("P0.rtc/inText.inport"));
  comp.addLink(out_link);
  rtm::testing::ManualExecutionContext ec(comp);
  ec.initialize();
  ec.activate();
  sent.data = CORBA::string_dup("x");

  // Each round makes a new provider and activates the in-port anew, hands both references over and
  // uses each once. The activations end with the round, before the provider, as locals are
  // destroyed in reverse order.
  auto rejoin = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      EchoMailboxSVC_impl provider;
      Activation provider_on(provider);
      Activation in_on(in.servant());
      cons_link->offer(provider_on.ref());
      out_link->offer(in_on.ref());
      // The calls below need this tick: until it runs, the consumer and the out-port hold the
      // previous round's references, whose activations have ended.
      ec.tick();
      ASSERT_EQ(comp.m_EchoMailboxCons->usSetEcho(static_cast<CORBA::ULong>(i), "x"), 0);
      ASSERT_TRUE(out.write());
      ASSERT_TRUE(in.read());
    }
  };
  rejoin(500);  // warm-up: pools and tables reach their size
  const long before = residentKb();
  rejoin(20000);
  const long grown = residentKb() - before;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine holds freed memory; its leak check at exit does this job.
  (void)grown;
  return;
#endif
  // 2,048 KiB over 20,000 rounds is about 105 bytes a round, so a steady leak of little more than
  // that fails the test.
  EXPECT_LT(grown, 2048) << "resident memory grew by " << grown << " KiB over 20000 rejoins";
}

}  // namespace
