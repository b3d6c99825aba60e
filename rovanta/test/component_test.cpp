// Rovanta as a component in one process: its servants' checks and lines, its guarded
// consumers against store servants on a real ORB, its ports, its configuration, and one
// select request from the mailbox to the image set on a joined in-port and the notice.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/camera_image.h"
#include "common/log.h"
#include "rovanta/Rovanta.h"
#include "rovanta/test/rovanta_test_support.h"
#include "tests/support/servant_activation.h"
#include "tests/support/store_fakes.h"
#include "tests/support/temp_c_root.h"

namespace fv {
namespace rovanta {
namespace {

// The image store's shooting-time query: records what was asked.
class FakeShootingTimeDateGet : public virtual POA_AdditionalDBReqServ::ShootingTimeDateGet {
 public:
  // Returns 0, which the cycle takes as an accepted query. The lock is there because the ORB may
  // call the servant on another thread than the one reading calls().
  CORBA::UShort usSetShootingTimeDateGet(CORBA::ULong a, CORBA::ULong b, CORBA::ULong c,
                                         CORBA::ULong d) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({a, b, c, d});
    return 0;
  }
  void GetShootingTimeDateGet(CORBA::ULong&, CORBA::ULong&, CORBA::ULong&, CORBA::ULong&) override {
  }
  // Returns a copy, so the test compares it without holding the lock.
  std::vector<test::QueryCall> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<test::QueryCall> m_calls;
};

// Checks the three mailboxes without an ORB or a component: which values a set refuses, that a
// take empties, and that a get does not.
TEST(CrawlerSelectServants, SetsCheckTheirValuesAndTakesEmptyThem) {
  CrawlerSelReqImageSelectSVC_impl select;
  CrawlerSelReqSlideSVC_impl slide;
  CrawlerSelNoticeSVC_impl notice;
  fv::ScopedLogCapture cap;
  EXPECT_EQ(select.usSetCrawlerSelReqImageSelect(0), 1);
  // For the select key only 0 is refused, since 0 means no request; the largest 32-bit value is a
  // valid key.
  EXPECT_EQ(select.usSetCrawlerSelReqImageSelect(4294967295u), 0);
  EXPECT_EQ(select.usSetCrawlerSelReqImageSelect(0), 1);
  EXPECT_EQ(slide.usSetCrawlerSelReqSlide(5), 1);
  EXPECT_EQ(slide.usSetCrawlerSelReqSlide(0), 1);
  EXPECT_EQ(
      cap.text(),
      "[error]CrawlerSelReqImageSelectSVC_impl::usSetCrawlerSelReqImageSelect():ParamErr = 0\n"
      "[error]CrawlerSelReqImageSelectSVC_impl::usSetCrawlerSelReqImageSelect():ParamErr = 0\n"
      "[error]CrawlerSelReqSlideSVC_impl::usSetCrawlerSelReqSlide():ParamErr = 5\n"
      "[error]CrawlerSelReqSlideSVC_impl::usSetCrawlerSelReqSlide():ParamErr = 0\n");
  CORBA::ULong v = 0;
  select.GetCrawlerSelReqImageSelect(v);
  EXPECT_EQ(v, 4294967295u) << "a refused set changes nothing";
  // The get above left the key in place, so the first take still finds it and the second finds 0.
  EXPECT_EQ(select.take(), 4294967295u);
  EXPECT_EQ(select.take(), 0u);

  // Two sets before a take: only the second is served.
  select.usSetCrawlerSelReqImageSelect(11);
  select.usSetCrawlerSelReqImageSelect(12);
  EXPECT_EQ(select.take(), 12u);

  struct Row {
    CORBA::ULong set, taken, left;
  };
  // A slide set accepts 1 to 4, but a take hands out only 1 and 2. For 3 it returns 0 and the 3
  // stays in the mailbox until the next set replaces it.
  const Row rows[] = {{1, 1, 0}, {2, 2, 0}, {3, 0, 3}, {4, 0, 4}};
  for (const Row& row : rows) {
    ASSERT_EQ(slide.usSetCrawlerSelReqSlide(row.set), 0);
    EXPECT_EQ(slide.take(), row.taken) << row.set;
    slide.GetCrawlerSelReqSlide(v);
    EXPECT_EQ(v, row.left) << row.set;
  }

  CORBA::ULong p1 = 0, p2 = 0;
  // Before any set both values are 4294967295, the empty notice. Zero could not mark it, because
  // (0, 0) is the notice of a successful select.
  notice.GetCrawlerSelNotice(p1, p2);
  EXPECT_EQ(p1, 4294967295u);
  EXPECT_EQ(p2, 4294967295u);
  EXPECT_EQ(notice.usSetCrawlerSelNotice(3, 0), 0);
  notice.GetCrawlerSelNotice(p1, p2);
  notice.GetCrawlerSelNotice(p1, p2);
  EXPECT_EQ(p1, 3u) << "a get does not clear";
  EXPECT_EQ(p2, 0u);
}

// Covers both directions: an image is packed only if it has three 8-bit channels and 16-bit sizes,
// and it is viewed only if width * height * 3 equals its byte count.
TEST(CameraImage, OnlyImagesWhoseSizesAccountForTheirPixelsAreIntact) {
  RTC::CameraImage image;
  ASSERT_TRUE(fv::fillCameraImage(test::cameraPattern(5, 7, 1), image));
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 7);
  // 5 * 7 * 3 = 105 bytes.
  EXPECT_EQ(image.pixels.length(), 105u);
  EXPECT_TRUE(fv::cameraImageIntact(image));
  EXPECT_TRUE(test::samePixels(fv::cameraImageView(image), test::cameraPattern(5, 7, 1)));

  struct Row {
    CORBA::UShort width, height;
    CORBA::ULong bytes;
  };
  // One byte less and one byte more than 105; sizes of zero, where the byte count of 0 does match
  // the product and must still be refused; and sizes that need 12884508675 bytes, more than 32
  // bits hold, with only 3 present.
  const Row broken[] = {{5, 7, 104}, {5, 7, 106}, {0, 7, 0},
                        {5, 0, 0},   {0, 0, 0},   {65535, 65535, 3}};
  for (const Row& row : broken) {
    RTC::CameraImage b;
    b.width = row.width;
    b.height = row.height;
    b.pixels.length(row.bytes);
    EXPECT_FALSE(fv::cameraImageIntact(b)) << row.width << " x " << row.height << ", " << row.bytes;
    EXPECT_TRUE(fv::cameraImageView(b).empty());
  }

  RTC::CameraImage untouched;
  EXPECT_FALSE(fv::fillCameraImage(cv::Mat(), untouched));
  EXPECT_FALSE(fv::fillCameraImage(cv::Mat(2, 2, CV_8UC1), untouched));
  // cv::Mat takes rows first, so this is 65536 pixels wide, one more than a 16-bit width can hold.
  EXPECT_FALSE(fv::fillCameraImage(cv::Mat(1, 65536, CV_8UC3), untouched));
  EXPECT_EQ(untouched.pixels.length(), 0u);
  EXPECT_TRUE(fv::fitsCameraImage(cv::Mat(1, 65535, CV_8UC3)));

  // The refusal says why, in the words every sender's line uses; a fitting image has none.
  struct Refused {
    cv::Mat image;
    const char* why;
  };
  // The texts give width first while cv::Mat takes rows first, so Mat(1, 70000) reads as "70000 x
  // 1". The last row is the largest height that fits, and its empty text marks it as accepted.
  const Refused refused[] = {
      {cv::Mat(1, 70000, CV_8UC3),
       "70000 x 1 pixels, more than a camera image's 16-bit width "
       "and height hold"},
      {cv::Mat(65536, 1, CV_8UC3),
       "1 x 65536 pixels, more than a camera image's 16-bit width "
       "and height hold"},
      {cv::Mat(2, 3, CV_8UC1), "3 x 2 pixels, not three 8-bit channels"},
      {cv::Mat(), "an empty image"},
      {cv::Mat(65535, 1, CV_8UC3), ""},
  };
  for (const Refused& row : refused) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(fv::cameraImageRefusal(row.image), row.why);
    RTC::CameraImage image;
    // An empty reason and a successful fill must go together. The accepted row yields 65535 * 3 =
    // 196605 bytes, a refused one leaves the pixels empty.
    EXPECT_EQ(fv::fillCameraImage(row.image, image), *row.why == '\0');
    EXPECT_EQ(image.pixels.length(), *row.why == '\0' ? row.image.total() * 3 : 0u);
  }
}

class RovantaComponent : public ::testing::Test {
 protected:
  void SetUp() override { rtm::testing::LocalOrb::orb(); }

  // Builds and activates a component without a manager, so onInitialize reads its keys from these
  // properties; they have to be set before initialize(). The overrides are merged last to win over
  // the profile. A failed ASSERT here returns from make() only, not from the calling test.
  void make(const coil::Properties& overrides = coil::Properties()) {
    m_comp.reset(new Rovanta(nullptr));
    coil::Properties profile(rovantaProfile());
    profile.setProperty("instance_name", "Rovanta0");
    profile.merge(overrides);
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
  }

  // Declared first and so destroyed last: the temporary folder outlasts the component and its
  // execution context.
  fvtest::TempCRoot m_root{"rovanta-component"};
  std::unique_ptr<Rovanta> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
};

TEST_F(RovantaComponent, ProfileAndWaitLimit) {
  coil::Properties overrides;
  overrides.setProperty("conf.default.answer_wait_ms", "250");
  make(overrides);
  EXPECT_EQ(m_comp->settings().answer_wait_ms, 250u);
  // The wait limit's own key wins over the old parameter.
  overrides.setProperty("rovanta.answer_wait_ms", "750");
  // The overrides still hold the 250 from before, so 750 shows which key takes precedence.
  make(overrides);
  EXPECT_EQ(m_comp->settings().answer_wait_ms, 750u);
  const coil::Properties& p = m_comp->getProperties();
  EXPECT_EQ(p.getProperty("type_name"), "Rovanta");
  EXPECT_EQ(p.getProperty("description"), "ModuleDescription");
  EXPECT_EQ(p.getProperty("version"), "0.1");
  // rovantaProfile() does not pass this text, so the check covers a part of the profile that is
  // filled in elsewhere.
  EXPECT_EQ(p.getProperty("category"), "Image Control");

  make();
  EXPECT_EQ(m_comp->settings().answer_wait_ms, 5000u);
}

// With no store joined, each cycle still polls the store's notice first and logs one guard line,
// then goes on to the requests.
TEST_F(RovantaComponent, UnjoinedStoreNoticeLogsItsGuardLineEveryCycle) {
  make();
  fv::ScopedLogCapture cap;
  m_ec->tick();
  m_ec->tick();
  EXPECT_EQ(cap.text(),
            "[nil]m_AddDBNoticeCons is not assigned\n[nil]m_AddDBNoticeCons is not assigned\n");
  // The store's notice consumer failing does not keep requests from being taken.
  cap.clear();
  m_comp->selectServant().usSetCrawlerSelReqImageSelect(4);
  // The next tick ends in RTC_ERROR because the query consumer is not assigned either, so recovery
  // is set up before it.
  m_ec->setErrorRecovery(true, std::chrono::milliseconds(0));
  m_ec->tick();
  // The lines follow the cycle's order: store poll, request taken, mode 1, query refused by its
  // guard, failure notice 0 * 2 + 1 = 1, and only then back to mode 0.
  EXPECT_EQ(cap.text(),
            "[nil]m_AddDBNoticeCons is not assigned\n"
            "[debug]GetCrawlerSelReqImageSelect(),Param1 = 4\n[debug]Matrix Mode = 1\n"
            "[nil]m_ShootingTimeDateGetCons is not assigned\n"
            "[debug]usSetCrawlerSelNotice(),param1 = 1,param2 = 0\n[debug]Matrix Mode = 0\n");
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{1, 0}));
}

// Follows one select through both of its cycles: the first tick sends the query, the second turns
// the store's answer into outputs and a notice.
TEST_F(RovantaComponent, SelectsAShotFromRequestToImageSetAndNotice) {
  test::writeShotImages(m_root.local("c:/DBRelateData/RobotData/Picture/crawler"));
  make();
  fvtest::FakeAddDBNotice storeNotice;
  FakeShootingTimeDateGet query;
  // Declared after the servants they activate, so they are destroyed before them.
  fvtest::ServantActivation noticeActive(storeNotice), queryActive(query);
  ASSERT_TRUE(m_comp->addDBNoticeConsumer().setObject(noticeActive.ref()));
  ASSERT_TRUE(m_comp->shootingTimeDateGetConsumer().setObject(queryActive.ref()));

  RTC::MultiCameraImages received;
  RTC::InPort<RTC::MultiCameraImages> imagesIn("inCrawlerMultiCameraImageDB", received);
  RTC::GPSData position;
  RTC::InPort<RTC::GPSData> positionIn("inCrawlerGpsDataDB", position);
  m_comp->imageSetPort().connectLocal(imagesIn);
  m_comp->positionPort().connectLocal(positionIn);

  ASSERT_EQ(m_comp->selectServant().usSetCrawlerSelReqImageSelect(42), 0);
  m_ec->tick();
  // The key 42 travels as the second argument, and the 1 after it is the step of a select.
  EXPECT_EQ(query.calls(), (std::vector<test::QueryCall>{{2, 42, 1, 1}}));
  EXPECT_EQ(m_comp->selectServant().value(), 0u);

  // The store writes the records, then posts its notice.
  RTC::TimedStringSeq records;
  const std::vector<std::string> texts = test::shotRecords();
  records.data.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) records.data[i] = CORBA::string_dup(texts[i].c_str());
  // Delivered after the first tick, because sending the query discards whatever is unread, and
  // before the notice, because the tick that sees the notice reads the in-port at once.
  m_comp->additionalDataPort().deliver(records);
  // Status 8 with a count of 4, the smallest count the cycle accepts.
  storeNotice.post(8, 4);
  m_ec->tick();
  EXPECT_EQ(storeNotice.status(), 4294967295u) << "the component empties the store's mailbox";
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{0, 0}));
  EXPECT_EQ(m_ec->state(), RTC::ACTIVE_STATE);

  ASSERT_TRUE(imagesIn.read());
  ASSERT_EQ(received.data.length(), 4u);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    // Each expected pattern is made with the camera's own index and size, which ties image i to
    // record i.
    const test::CameraFile& f = test::kShotFiles[i];
    EXPECT_EQ(received.data[i].width, f.width);
    EXPECT_EQ(received.data[i].height, f.height);
    EXPECT_TRUE(test::samePixels(fv::cameraImageView(received.data[i]),
                                 test::cameraPattern(f.width, f.height, static_cast<int>(i))))
        << "camera " << i;
  }
  ASSERT_TRUE(positionIn.read());
  EXPECT_EQ(position.latitude, 36.075);
  EXPECT_EQ(position.longitude, 140.105);
  EXPECT_EQ(position.fix_type, 1);

  // Deactivation empties the mailboxes and the in-port.
  m_comp->slideServant().usSetCrawlerSelReqSlide(4);
  m_comp->additionalDataPort().deliver(records);
  ASSERT_EQ(m_ec->deactivate(), RTC::RTC_OK);
  // The notice held (0, 0) from the finished select, so an empty one shows that deactivation
  // cleared it.
  EXPECT_TRUE(m_comp->noticeServant().notice().empty());
  EXPECT_EQ(m_comp->slideServant().value(), 0u);
  EXPECT_FALSE(m_comp->additionalDataPort().isNew());
  EXPECT_EQ(m_comp->cycle().mode(), 0);
}

}  // namespace
}  // namespace rovanta
}  // namespace fv
