// Blendora as a component in one process: its profile and parameters, its guarded
// consumers against fake crawler-select servants on a real ORB, a stored shot from the
// synthesis mailbox to the view on the out-port, and the reset at deactivation.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <string>
#include <vector>

#include "blendora/Blendora.h"
#include "common/log.h"
#include "tests/support/servant_activation.h"

namespace fv {
namespace blendora {
namespace {

// The crawler-select component's three mailboxes as it serves them.
struct FakeSelect : public virtual POA_CrawlerSelectReqServ::CrawlerSelReqImageSelect {
  // Keys in order of arrival, so a test sees both the value and how often a select was forwarded.
  std::vector<CORBA::ULong> keys;
  CORBA::UShort usSetCrawlerSelReqImageSelect(CORBA::ULong key) override {
    keys.push_back(key);
    // The forward counts as accepted with 0: the cycle then waits in mode 1 instead of failing the
    // request.
    return 0;
  }
  void GetCrawlerSelReqImageSelect(CORBA::ULong& key) override {
    key = keys.empty() ? 0 : keys.back();
  }
};

struct FakeSlide : public virtual POA_CrawlerSelectReqServ::CrawlerSelReqSlide {
  std::vector<CORBA::ULong> values;
  CORBA::UShort usSetCrawlerSelReqSlide(CORBA::ULong v) override {
    values.push_back(v);
    return 0;
  }
  void GetCrawlerSelReqSlide(CORBA::ULong& v) override { v = values.empty() ? 0 : values.back(); }
};

// One notice pair that both sides write. 4294967295 in both halves stands for an empty mailbox. A
// test posts a notice by assigning p1 and p2, and the component empties the mailbox through the
// setter, so the fields show afterwards whether it did.
struct FakeSelNotice : public virtual POA_CrawlerSelectStsServ::CrawlerSelNotice {
  CORBA::ULong p1 = 4294967295u, p2 = 4294967295u;
  CORBA::UShort usSetCrawlerSelNotice(CORBA::ULong a, CORBA::ULong b) override {
    p1 = a;
    p2 = b;
    return 0;
  }
  void GetCrawlerSelNotice(CORBA::ULong& a, CORBA::ULong& b) override {
    a = p1;
    b = p2;
  }
};

// Builds a packed image, three bytes per pixel in the order b, g, r. The length must be exactly
// cols x rows x 3, or the set is refused as broken; 64 x 48 gives 9216 bytes.
RTC::CameraImage uniformImage(int cols, int rows, uint8_t b, uint8_t g, uint8_t r) {
  RTC::CameraImage image;
  image.width = cols;
  image.height = rows;
  image.pixels.length(cols * rows * 3);
  for (int i = 0; i < cols * rows; ++i) {
    image.pixels[3 * i] = b;
    image.pixels[3 * i + 1] = g;
    image.pixels[3 * i + 2] = r;
  }
  return image;
}

class BlendoraComponent : public ::testing::Test {
 protected:
  void SetUp() override { rtm::testing::LocalOrb::orb(); }

  // Builds a fresh component and brings it to the active state. The overrides are merged over the
  // profile before initialize, so they replace its defaults. It returns void because the ASSERT
  // macros need that.
  void make(const coil::Properties& overrides = coil::Properties()) {
    m_comp.reset(new Blendora(nullptr));
    coil::Properties profile(blendoraProfile());
    profile.setProperty("instance_name", "Blendora0");
    profile.merge(overrides);
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
    m_comp->viewPort().connectLocal(m_viewer);
    m_comp->viewPositionPort().connectLocal(m_viewerPosition);
  }

  std::unique_ptr<Blendora> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
  // Declared before its port, because the port is constructed with a reference to it and read()
  // puts the received view here.
  RTC::CameraImage m_view;
  RTC::InPort<RTC::CameraImage> m_viewer{"viewer", m_view};
  RTC::GPSData m_position;
  RTC::InPort<RTC::GPSData> m_viewerPosition{"viewerPosition", m_position};
};

TEST(BlendoraProfile, HoldsTheHeadAndTheTwelveParametersInOrder) {
  std::vector<std::string> keys, values;
  // Steps over key and value pairs and stops at an empty key; only keys are tested, so an empty
  // value would not end the list.
  for (const char* const* p = blendoraProfile(); **p != '\0'; p += 2) {
    keys.emplace_back(p[0]);
    values.emplace_back(p[1]);
  }
  // 11 head entries, then 12 parameters in three groups: defaults at 11 to 22, widgets at 23 to
  // 34, constraints at 35 to 46.
  ASSERT_EQ(keys.size(), 11u + 36u);
  EXPECT_EQ(keys[0], "implementation_id");
  EXPECT_EQ(values[0], "Blendora");
  EXPECT_EQ(values[2], "ModuleDescription");
  EXPECT_EQ(values[3], "0.1");
  EXPECT_EQ(values[4], "Korvel");
  EXPECT_EQ(keys[11], "conf.default.Coord_X_A");
  EXPECT_EQ(values[11], "640");
  EXPECT_EQ(keys[12], "conf.default.Coord_Y_A");
  EXPECT_EQ(values[12], "20");
  // X and Y alternate from camera A to D before the Display entries, so camera D's column is at 11
  // + 2 x 3 = 17.
  EXPECT_EQ(keys[17], "conf.default.Coord_X_D");
  EXPECT_EQ(values[17], "0");
  EXPECT_EQ(keys[22], "conf.default.Display_D");
  EXPECT_EQ(values[22], "On");
  EXPECT_EQ(keys[23], "conf.__widget__.Coord_X_A");
  EXPECT_EQ(values[23], "slider.1");
  EXPECT_EQ(keys[34], "conf.__widget__.Display_D");
  EXPECT_EQ(values[34], "radio");
  EXPECT_EQ(keys[36], "conf.__constraints__.Coord_Y_A");
  // A camera at row 680 with the full box height of 320 ends exactly at the canvas height of 1000.
  EXPECT_EQ(values[36], "0<=x<=680");
  EXPECT_EQ(keys[46], "conf.__constraints__.Display_D");
  EXPECT_EQ(values[46], "(On,Off)");
}

TEST_F(BlendoraComponent, ParametersComeFromTheProfileAndTheConfiguration) {
  coil::Properties overrides;
  overrides.setProperty("conf.default.Coord_X_B", "1000");
  overrides.setProperty("conf.default.Display_C", "Off");
  overrides.setProperty("conf.default.Coord_Y_D", "not a number");
  overrides.setProperty("conf.default.rovanta_wait_ms", "1500");
  make(overrides);
  EXPECT_EQ(m_comp->params().coord_x[1], 1000);
  // The text that is no number leaves camera D at the default row, 340.
  EXPECT_EQ(m_comp->params().coord_y[3], 340);
  EXPECT_EQ(m_comp->params().display[2], "Off");
  EXPECT_EQ(m_comp->params().display[0], "On");
  EXPECT_EQ(m_comp->params().rovanta_wait_ms, 1500u);

  // The wait limit's own key wins over the old parameter.
  overrides.setProperty("blendora.rovanta_wait_ms", "2500");
  // The overrides still hold 1500 under conf.default, so 2500 can come only from the other key.
  make(overrides);
  EXPECT_EQ(m_comp->params().rovanta_wait_ms, 2500u);
}

TEST_F(BlendoraComponent, UnjoinedNoticeConsumerLogsItsGuardLineEveryCycle) {
  make();
  // Capture starts after make, so lines written during start-up do not count in the exact
  // comparison below.
  fv::ScopedLogCapture cap;
  m_ec->tick();
  m_ec->tick();
  EXPECT_EQ(cap.text(),
            "[nil]m_CrawlerSelNoticeCons is not assigned\n"
            "[nil]m_CrawlerSelNoticeCons is not assigned\n");
  EXPECT_EQ(m_ec->state(), RTC::ACTIVE_STATE);
}

TEST_F(BlendoraComponent, ShowsAStoredShotFromRequestToTheViewPort) {
  make();
  FakeSelect select;
  FakeSlide slide;
  FakeSelNotice notice;
  // Declared after the servants, so the activations are destroyed before the servants they refer
  // to.
  fvtest::ServantActivation a(select), b(slide), c(notice);
  ASSERT_TRUE(m_comp->selectConsumer().setObject(a.ref()));
  ASSERT_TRUE(m_comp->slideConsumer().setObject(b.ref()));
  ASSERT_TRUE(m_comp->selNoticeConsumer().setObject(c.ref()));

  // Source 2 asks for a stored shot. The key must not be 0, which would fail the request without a
  // forward.
  ASSERT_EQ(m_comp->synthesisServant().usSetCrawlerViewReqSynthesis(2, 42), 0);
  m_ec->tick();
  EXPECT_EQ(select.keys, std::vector<CORBA::ULong>{42});
  EXPECT_EQ(m_comp->cycle().mode(), 1);

  // The crawler-select component writes the shot, then posts its notice.
  RTC::MultiCameraImages shot;
  shot.data.length(4);
  // One colour per camera, so a pixel tells which image was drawn there. 960 rows exceed 320, so
  // the scale is 1/3 and each image becomes 426 x 320 (426.67 truncated).
  shot.data[0] = uniformImage(1280, 960, 10, 20, 30);
  shot.data[1] = uniformImage(1280, 960, 40, 50, 60);
  shot.data[2] = uniformImage(1280, 960, 70, 80, 90);
  shot.data[3] = uniformImage(1280, 960, 100, 110, 120);
  // Must arrive before the tick that sees the notice: that cycle reads the stored set at once and
  // fails the request when none is there.
  m_comp->imageSetPort(ImageSource::kStored).deliver(shot);
  RTC::GPSData where{};
  where.latitude = 36.075;
  where.longitude = 140.105;
  m_comp->positionPort(ImageSource::kStored).deliver(where);
  notice.p1 = 0;
  notice.p2 = 0;
  m_ec->tick();

  EXPECT_EQ(notice.p1, 4294967295u) << "the component empties the crawler-select mailbox";
  // The success notice carries the source, 2 for stored.
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{0, 2}));
  EXPECT_EQ(m_comp->cycle().mode(), 2);
  ASSERT_TRUE(m_viewer.read());
  EXPECT_EQ(m_view.width, 1920);
  EXPECT_EQ(m_view.height, 1000);
  EXPECT_STREQ(static_cast<const char*>(m_view.format), "");
  ASSERT_EQ(m_view.pixels.length(), 5760000u);
  auto pixel = [&](int row, int col) {
    const CORBA::Octet* p = &m_view.pixels[(row * 1920 + col) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{205, 205, 205}));
  EXPECT_EQ(pixel(20, 640), (std::vector<int>{10, 20, 30}));
  // Camera A's last pixel: row 20 + 320 - 1 = 339, column 640 + 426 - 1 = 1065. The next column is
  // already grey.
  EXPECT_EQ(pixel(339, 1065), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(pixel(339, 1066), (std::vector<int>{205, 205, 205}));
  EXPECT_EQ(pixel(340, 1280), (std::vector<int>{40, 50, 60}));
  EXPECT_EQ(pixel(979, 1065), (std::vector<int>{70, 80, 90}));
  EXPECT_EQ(pixel(980, 640), (std::vector<int>{205, 205, 205}));
  EXPECT_EQ(pixel(500, 0), (std::vector<int>{100, 110, 120}));
  // The gap in the middle: A ends at row 339, C starts at row 660, D ends at column 425 and B
  // starts at column 1280.
  EXPECT_EQ(pixel(500, 800), (std::vector<int>{205, 205, 205}));
  ASSERT_TRUE(m_viewerPosition.read());
  EXPECT_EQ(m_position.latitude, 36.075);
  EXPECT_EQ(m_position.longitude, 140.105);
  EXPECT_EQ(m_position.fix_type, 1);

  // A slide is forwarded from the stored shot.
  ASSERT_EQ(m_comp->slideServant().usSetCrawlerViewReqSlide(1), 0);
  // A slide is forwarded only from mode 2; modes 0 and 4 answer it with a failure. The notice
  // mailbox was emptied before, so this poll gets as far as the slide.
  m_ec->tick();
  EXPECT_EQ(slide.values, std::vector<CORBA::ULong>{1});
  EXPECT_EQ(m_comp->cycle().mode(), 3);

  // Deactivation resets the mailboxes and the mode and drops what the ports still hold.
  m_comp->imageSetPort(ImageSource::kLive).deliver(shot);
  // No tick follows these deliveries, so only the reset can clear them; one port of each source is
  // filled to show that both are drained.
  m_comp->positionPort(ImageSource::kStored).deliver(where);
  ASSERT_EQ(m_ec->deactivate(), RTC::RTC_OK);
  EXPECT_EQ(m_comp->cycle().mode(), 0);
  EXPECT_TRUE(m_comp->noticeServant().notice().empty());
  EXPECT_FALSE(m_comp->imageSetPort(ImageSource::kLive).isNew());
  EXPECT_FALSE(m_comp->positionPort(ImageSource::kStored).isNew());
}

TEST_F(BlendoraComponent, ALiveSetArrivingTwiceBeforeACycleIsComposedOnceFromTheNewest) {
  make();
  RTC::MultiCameraImages older, newer;
  older.data.length(4);
  newer.data.length(4);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    // 64 x 48 fits the box and is drawn unscaled, so the bytes reach the canvas unchanged.
    older.data[i] = uniformImage(64, 48, 1, 1, 1);
    newer.data[i] = uniformImage(64, 48, 9, 9, 9);
  }
  m_comp->imageSetPort(ImageSource::kLive).deliver(older);
  m_comp->imageSetPort(ImageSource::kLive).deliver(newer);
  // A live request needs no key, so 0 is accepted here. No consumer is joined either: the failed
  // notice poll does not keep the cycle from its own mailbox.
  ASSERT_EQ(m_comp->synthesisServant().usSetCrawlerViewReqSynthesis(1, 0), 0);
  m_ec->tick();
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{0, 1}));
  ASSERT_TRUE(m_viewer.read());
  // The top-left pixel of camera A; 1 here would mean the older set was composed.
  EXPECT_EQ(m_view.pixels[(20 * 1920 + 640) * 3], 9);
  EXPECT_FALSE(m_viewer.isNew());
}

}  // namespace
}  // namespace blendora
}  // namespace fv
