// Parqueta as a component in one process: its ports, its guarded consumers against
// store servants on a real ORB, its configuration, and one make-tiles request from
// the request mailbox to the notice.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "parqueta/Parqueta.h"
#include "parqueta/test/tile_test_support.h"
#include "tests/support/servant_activation.h"
#include "tests/support/servant_join.h"
#include "tests/support/store_fakes.h"
#include "tests/support/temp_c_root.h"

namespace fs = std::filesystem;

namespace fv {
namespace parqueta {
namespace {

// The image store's coordinate query, as the store would take it.
struct FakeCoordinateDataGet : public virtual POA_AdditionalDBReqServ::CoordinateDataGet {
  // One entry per query, with the integer arguments widened to double so that a test can compare
  // the whole call as one vector.
  std::vector<std::vector<double>> calls;
  CORBA::UShort answer = 0;
  CORBA::UShort usSetCoordinateDataGet(CORBA::ULong a, CORBA::ULong b, CORBA::Double c,
                                       CORBA::Double d, CORBA::Double e, CORBA::Double f,
                                       CORBA::Double g, CORBA::Double h) override {
    calls.push_back({double(a), double(b), c, d, e, f, g, h});
    return answer;
  }
  void GetCoordinateDataGet(CORBA::ULong&, CORBA::ULong&, CORBA::Double&, CORBA::Double&,
                            CORBA::Double&, CORBA::Double&, CORBA::Double&,
                            CORBA::Double&) override {}
};

// The map store's registration request, as the store would take it.
struct FakeRegist : public virtual POA_MapDataDBReqServ::MapDBReqRegistAddData {
  std::vector<std::string> paths;
  CORBA::UShort usSetMapDBReqRegistAddData(const char* path) override {
    // Copies the text, because an `in` string belongs to the caller or the ORB and may be freed
    // after the call.
    paths.emplace_back(path);
    return 0;
  }
  // A string out-parameter must not come back null, and its receiver frees it, hence string_dup.
  void GetMapDBReqRegistAddData(CORBA::String_out path) override { path = CORBA::string_dup(""); }
};

// A 1000 x 700 photograph of plan "plan" taken from 60 m.
std::string photoRecord(const std::string& file) {
  return test::recordText("plan", file, "plan", 35.5, 139.5, 60.0);
}

using fvtest::join;

// Gives each test a temporary C: root and, after make(), an active component whose cycles the test
// runs one at a time through m_ec->tick().
class ParquetaComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    rtm::testing::LocalOrb::orb();
    // c:/workspace/tmp and MapData/Tile are left out, so the make-tiles run has to create them
    // itself.
    m_root.makeFolders(
        {"c:/DBRelateData/RobotData/Picture/plan", "c:/DBRelateData/MapData", "c:/workspace"});
  }

  // Tests call this themselves so that their overrides are in place before initialisation. A
  // failed ASSERT here returns from make() only; the test body goes on.
  void make(const coil::Properties& overrides = coil::Properties()) {
    m_comp.reset(new Parqueta(nullptr));
    coil::Properties profile(parquetaProfile());
    profile.setProperty("instance_name", "Parqueta0");
    // Merged last, so an override wins over the profile's own value.
    profile.merge(overrides);
    m_comp->setProperties(profile);
    m_ec.reset(new rtm::testing::ManualExecutionContext(*m_comp));
    ASSERT_EQ(m_ec->initialize(), RTC::RTC_OK);
    ASSERT_EQ(m_ec->activate(), RTC::RTC_OK);
  }

  // Members are destroyed in reverse order: the context goes before the component it refers to,
  // and the folders go last.
  fvtest::TempCRoot m_root{"parqueta-component", fvtest::TempCRoot::Layout::kEmpty, true};
  std::unique_ptr<Parqueta> m_comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> m_ec;
};

TEST_F(ParquetaComponent, UnjoinedNoticeConsumersLogTheirGuardLineEveryCycle) {
  make();
  fv::ScopedLogCapture cap;
  m_ec->tick();
  m_ec->tick();
  // Each tick writes the same two lines again, so the guard must not suppress repeats; their order
  // shows that the image store is polled before the map store.
  EXPECT_EQ(cap.text(),
            "[nil]m_AddDBNoticeCons is not assigned\n[nil]m_MapDataDBNoticeCons is not assigned\n"
            "[nil]m_AddDBNoticeCons is not assigned\n[nil]m_MapDataDBNoticeCons is not assigned\n");
  EXPECT_EQ(m_ec->state(), RTC::ACTIVE_STATE);
}

TEST_F(ParquetaComponent, AVanishedStoreIsInactiveAndItsNoticeGivesNoEvent) {
  make();
  fvtest::FakeAddDBNotice image;
  fvtest::FakeMapDataDBNotice map;
  fvtest::ServantActivation image_joined = join(image, m_comp->addDBNoticeConsumer());
  const fvtest::ServantActivation map_joined = join(map, m_comp->mapDataDBNoticeConsumer());
  // Status 6 would count as image data written, but the servant is gone before the tick can read
  // it.
  image.post(6, 1);
  image_joined.deactivate();
  fv::ScopedLogCapture cap;
  m_ec->tick();
  // Exactly one line is expected: the map store is still joined, so its guard has nothing to
  // write.
  EXPECT_EQ(cap.text(), "[inactive]m_AddDBNoticeCons is inactive\n");
}

TEST_F(ParquetaComponent, ParametersComeFromTheProfileAndItsOverrides) {
  coil::Properties overrides;
  overrides.setProperty("conf.default.14_View_Angle", "45.5");
  // Text that is not a number does not stop activation; the parameter reads 0.
  overrides.setProperty("conf.default.02_Offset_Width", "not a number");
  // Beyond the signed 32-bit range and one below kTileCodeOver, so it has to be read as unsigned.
  overrides.setProperty("conf.default.04_TileX_Coord_Start", "4294967294");
  make(overrides);
  EXPECT_DOUBLE_EQ(m_comp->params().view_angle, 45.5);
  EXPECT_EQ(m_comp->params().offset_width, 0);
  EXPECT_EQ(m_comp->params().tile_x_coord_start, 4294967294u);
  EXPECT_FLOAT_EQ(m_comp->params().image_resize, 1.0f);
  EXPECT_EQ(m_comp->params().z_lvl21_alt_max, 110);
}

TEST(ParquetaStandardError, OpenCvLinesBecomeLogLinesWithTheirLevel) {
  struct Row {
    const char* cerr;
    const char* log;
  };
  // The level word picks the log tag: WARN gives warning, ERROR and FATAL give error, INFO gives
  // debug, and the rest of the bracket is dropped. A line without such a bracket is kept whole as
  // a warning, and a blank one gives an empty string.
  const Row rows[] = {
      {"[ WARN:0@0.004] global ./modules/imgcodecs/src/loadsave.cpp (239) findDecoder "
       "imread_('a.jpg'): can't open/read file: check file path/integrity",
       "[warning]OpenCV global ./modules/imgcodecs/src/loadsave.cpp (239) findDecoder "
       "imread_('a.jpg'): can't open/read file: check file path/integrity"},
      {"[ERROR:0@1.250] global x.cpp (12) f failed", "[error]OpenCV global x.cpp (12) f failed"},
      {"[FATAL:1@2.000] global y", "[error]OpenCV global y"},
      {"[ INFO:0@0.001] global z (3) g note", "[debug]OpenCV global z (3) g note"},
      {"libpng warning: iCCP: known incorrect sRGB profile",
       "[warning]libpng warning: iCCP: known incorrect sRGB profile"},
      {"[odd] text", "[warning][odd] text"},
      {"  ", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(cerrLineForLog(row.cerr), row.log) << row.cerr;
}

// While the component lives, OpenCV's own warnings go to the log, not to standard error.
TEST_F(ParquetaComponent, OpenCvWarningsGoToTheLogWhileTheComponentLives) {
  // Taken before make(), since the component swaps the buffer of std::cerr and the last check
  // compares against the original.
  std::streambuf* const standard_error = std::cerr.rdbuf();
  make();
  {
    fv::ScopedLogCapture cap;
    EXPECT_TRUE(cv::imread((m_root.path() / "none.jpg").string()).empty());
    // Two insertions must arrive as one log line, so the text has to be gathered until the line
    // ends.
    std::cerr << "two "
              << "pieces" << std::endl;
    const std::string text = cap.text();
    EXPECT_EQ(text.rfind("[warning]OpenCV global ", 0), 0u) << text;
    EXPECT_NE(text.find(" imread_('" + (m_root.path() / "none.jpg").string() +
                        "'): can't open/read file: check file path/integrity\n[warning]two "
                        "pieces\n"),
              std::string::npos)
        << text;
  }
  m_ec->finalize();
  m_ec.reset();
  m_comp.reset();
  // By now the original buffer must be back; otherwise std::cerr would go on writing into one
  // whose owner is gone.
  EXPECT_EQ(std::cerr.rdbuf(), standard_error);
}

TEST(ParquetaWaitLimits, ComeFromTheConfigurationAndRefuseWhatIsNoLimit) {
  struct Row {
    const char* value;  // nullptr: the key is missing
    long long image_data_ms;
    const char* line;
  };
  // Spaces around a number are accepted; zero, negative and fractional values are refused, and the
  // default of 30000 is used with one error line.
  const Row rows[] = {
      {nullptr, 30000, ""},
      {"250", 250, ""},
      {" 45000 ", 45000, ""},
      {"0", 30000,
       "[error]parqueta.image_data_wait_ms is not a whole number of milliseconds from 1 = 0, "
       "30000 is used\n"},
      {"-5", 30000,
       "[error]parqueta.image_data_wait_ms is not a whole number of milliseconds from 1 = -5, "
       "30000 is used\n"},
      {"1.5", 30000,
       "[error]parqueta.image_data_wait_ms is not a whole number of milliseconds from 1 = 1.5, "
       "30000 is used\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(missing)");
    coil::Properties config;
    if (row.value) config.setProperty("parqueta.image_data_wait_ms", row.value);
    // Set in each row to show that a refused image-data limit leaves the other limit alone.
    config.setProperty("parqueta.registration_wait_ms", "900000");
    fv::ScopedLogCapture cap;
    const WaitLimits limits = waitLimitsFrom(config);
    EXPECT_EQ(limits.image_data.count(), row.image_data_ms);
    EXPECT_EQ(limits.registration.count(), 900000);
    EXPECT_EQ(cap.text(), row.line);
  }
  // With no keys at all, the registration wait falls back to 300000 ms, which is five minutes.
  EXPECT_EQ(waitLimitsFrom(coil::Properties()).registration.count(), 300000);
}

TEST(ParquetaDiskFloor, ReadFromTheConfigurationInMegabytes) {
  struct Row {
    const char* value;
    uint64_t bytes;
    const char* line;
  };
  // One MB counts as 1048576 bytes: 512 gives 536870912, and 2048 gives 2147483648, which no
  // longer fits a signed 32-bit integer. Zero is accepted here, unlike in the wait limits.
  const Row rows[] = {
      {nullptr, 536870912, ""},
      {"0", 0, ""},
      {"2048", 2147483648ull, ""},
      {"lots", 536870912,
       "[error]parqueta.min_free_disk_mb is not a whole number of MB = lots, 512 is used\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(missing)");
    coil::Properties config;
    if (row.value) config.setProperty("parqueta.min_free_disk_mb", row.value);
    fv::ScopedLogCapture cap;
    EXPECT_EQ(diskFloorFrom(config), row.bytes);
    EXPECT_EQ(cap.text(), row.line);
  }
}

// The image store accepts the query and is gone before it answers. Parqueta gives the
// request up at its limit; the failed cycle puts the component in the error state,
// the one state a reset leaves (an active component refuses it).
TEST_F(ParquetaComponent, AQueryNoStoreAnswersEndsAtItsLimitAndTheComponentCanBeReset) {
  coil::Properties overrides;
  overrides.setProperty("parqueta.image_data_wait_ms", "30");
  make(overrides);
  FakeCoordinateDataGet query;
  // Only the query consumer is joined: the query goes out, but no notice can come back.
  const fvtest::ServantActivation query_joined = join(query, m_comp->coordinateDataGetConsumer());
  ASSERT_EQ(m_ec->reset(), RTC::PRECONDITION_NOT_MET);

  ASSERT_EQ(
      m_comp->requestServant().usSetTileGenerateReqMakeTile(1, 1, 5, 35.0, 139.0, 36.0, 140.0, 19),
      0);
  m_ec->tick();
  // Mode 1 is kModeWaitImageData: the query was made and the request now waits for its answer.
  ASSERT_EQ(m_comp->cycle().mode(), 1);
  ASSERT_EQ(m_ec->reset(), RTC::PRECONDITION_NOT_MET);
  // This deadline only bounds the loop, so a component that never gives up fails the test instead
  // of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_ec->state() == RTC::ACTIVE_STATE && std::chrono::steady_clock::now() < give_up) {
    m_ec->tick();
  }
  EXPECT_EQ(m_ec->state(), RTC::ERROR_STATE);
  // The failed request has already returned the mode to idle before any reset, and its notice
  // carries 1 first, where a finished request's carries 0.
  EXPECT_EQ(m_comp->cycle().mode(), 0);
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{1, 1}));
  EXPECT_EQ(m_ec->reset(), RTC::RTC_OK);
  EXPECT_EQ(m_ec->activate(), RTC::RTC_OK);
}

TEST_F(ParquetaComponent, MakesATileSetFromRequestToNotice) {
  make();
  fvtest::FakeAddDBNotice image_notice;
  FakeCoordinateDataGet query;
  fvtest::FakeMapDataDBNotice map_notice;
  FakeRegist regist;
  // Declared after the servants, so these are destroyed first and none outlives the servant it was
  // made from.
  const fvtest::ServantActivation joined[] = {
      join(image_notice, m_comp->addDBNoticeConsumer()),
      join(query, m_comp->coordinateDataGetConsumer()),
      join(map_notice, m_comp->mapDataDBNoticeConsumer()),
      join(regist, m_comp->mapDBReqRegistAddDataConsumer()),
  };

  // cv::Mat takes rows before columns, so the picture is 1000 wide and 700 high.
  cv::Mat photo(700, 1000, CV_8UC3, cv::Scalar(40, 120, 200));
  ASSERT_TRUE(
      cv::imwrite((m_root.path() / "DBRelateData/RobotData/Picture/plan/p1.jpg").string(), photo));

  ASSERT_EQ(
      m_comp->requestServant().usSetTileGenerateReqMakeTile(1, 1, 5, 35.0, 139.0, 36.0, 140.0, 19),
      0);
  m_ec->tick();
  ASSERT_EQ(query.calls.size(), 1u);
  // The request's zoom level 19 is not sent as such; its altitude band, 50 to 69, takes its place.
  EXPECT_EQ(query.calls[0], (std::vector<double>{1, 5, 35.0, 139.0, 36.0, 140.0, 50, 69}));
  EXPECT_EQ(m_comp->cycle().mode(), 1);

  // An earlier answer whose notice was dropped still sits on the port; it names a
  // photograph that is not there, so serving the request with it would fail.
  RTC::TimedStringSeq stale;
  stale.data.length(1);
  stale.data[0] = CORBA::string_dup(photoRecord("stale.jpg").c_str());
  m_comp->coordDataPort().deliver(stale);

  RTC::TimedStringSeq records;
  records.data.length(1);
  records.data[0] = CORBA::string_dup(photoRecord("p1.jpg").c_str());
  m_comp->coordDataPort().deliver(records);
  // Posted after the records are delivered, because status 6 makes the next tick read the port.
  image_notice.post(6, 1);
  // This one tick cuts the tiles, writes the metadata file and asks for registration, ending in
  // mode 3, kModeWaitRegistration.
  m_ec->tick();
  EXPECT_EQ(image_notice.status(), 4294967295u) << "the component empties the store's mailbox";
  ASSERT_EQ(regist.paths, (std::vector<std::string>{"c:/workspace/tmp/MapData.Json"}));
  EXPECT_EQ(m_comp->cycle().mode(), 3);
  EXPECT_TRUE(fs::exists(m_root.path() / "workspace/tmp/MapData.Json"));
  size_t pngs = 0;
  // The walk is recursive because tiles lie in column folders; it throws if the Tile folder was
  // not made.
  for (const auto& e :
       fs::recursive_directory_iterator(m_root.path() / "DBRelateData/MapData/Tile")) {
    if (e.path().extension() == ".png") ++pngs;
  }
  // 1000 / 256 gives 3 columns and 700 / 256 gives 2 rows; the last cell ends at 768 and 512,
  // inside the picture, so none is dropped.
  EXPECT_EQ(pngs, 6u);  // 1000 x 700 at factor 1: 3 x 2 cells

  // Status 0 is kEventRegistered, which the table lists for mode 3 only; it runs the done notice
  // and returns to idle.
  map_notice.post(0, 0);
  m_ec->tick();
  EXPECT_EQ(m_comp->noticeServant().notice(), (fv::NoticePair{0, 1}));
  EXPECT_EQ(m_comp->cycle().mode(), 0);

  // Deactivation resets both mailboxes and the mode, and drops what the port still holds.
  m_comp->coordDataPort().deliver(stale);
  ASSERT_EQ(m_ec->deactivate(), RTC::RTC_OK);
  EXPECT_TRUE(m_comp->noticeServant().notice().empty());
  EXPECT_EQ(m_comp->requestServant().request(), parqueta::TileRequest());
  EXPECT_FALSE(m_comp->coordDataPort().isNew());
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
