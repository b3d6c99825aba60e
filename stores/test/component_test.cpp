// The two store components in one process: their servants reached through a real ORB,
// their cycles stepped by hand, their out-ports wired to local in-ports, their
// databases in a temporary "c:/" root.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "stores/AdditionalDataStore.h"
#include "stores/MapDataStore.h"
#include "stores/logic/photo_import.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "test_support.h"
#include "tests/support/servant_activation.h"

namespace fv {
namespace stores {
namespace {

using fvtest::TempCRoot;
// The largest 32-bit value, 2^32 - 1. An untouched notice mailbox reads as this, and a test writes
// it back into both words to mark a notice as taken.
constexpr CORBA::ULong kEmpty = 4294967295u;

// A component stepped by hand, and the servants of it the test reached: those leave the
// POA before the component goes, also when the test stopped at a failed assertion.
template <class Component>
struct Running {
  std::unique_ptr<Component> comp;
  std::unique_ptr<rtm::testing::ManualExecutionContext> ec;
  std::vector<std::unique_ptr<fvtest::ServantActivation>> reached;

  // Builds the component and initialises it, activating it only if that succeeded. On failure the
  // component and its context stay in place for stop() to take down.
  RTC::ReturnCode_t start(const char* const* profile, const char* instance,
                          const coil::Properties& overrides) {
    comp.reset(new Component(nullptr));
    coil::Properties p(profile);
    p.setProperty("instance_name", instance);
    // Merged last, so a test's overrides win over the profile's defaults; setProperties must come
    // before initialize(), which reads them.
    p.merge(overrides);
    comp->setProperties(p);
    ec.reset(new rtm::testing::ManualExecutionContext(*comp));
    const RTC::ReturnCode_t rc = ec->initialize();
    if (rc == RTC::RTC_OK) ec->activate();
    return rc;
  }
  // The CORBA reference of one of the component's servants, activated until stop().
  template <class Interface, class Servant>
  typename Interface::_var_type reference(Servant& servant) {
    // Held in `reached` because the servant stays active only as long as this object lives.
    reached.push_back(std::make_unique<fvtest::ServantActivation>(servant));
    return reached.back()->template narrow<Interface>();
  }
  // Takes things down in dependency order: servants, then the context, which refers to the
  // component, then the component. A second call finds nothing left to do, so a test may stop
  // early and the destructor still runs it.
  void stop() {
    reached.clear();
    if (ec) ec->finalize();
    ec.reset();
    comp.reset();
  }
  ~Running() { stop(); }
};

// Prepares a picture folder and the overrides but does not start the store, so a test can change
// m_overrides or the files first. start() may be called again after m_store.stop() for a restart
// on the same files.
class ImageStoreComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    rtm::testing::LocalOrb::orb();
    // Four photographs; the plan name given here comes back in the plan-list test.
    testing::writeText(testing::pictureFolder("aerial") + "/manifest.json",
                       testing::jsonText(testing::aerialManifest("aerial", 4, "空撮計画")));
    m_overrides.setProperty("conf.default.database", "c:/DBRelateData/AdditionalData.sqlite");
    m_overrides.setProperty("conf.default.import_on_first_start", "aerial");
  }
  void start() {
    // Captures the log of the start alone; its text is copied to m_startLog because the capture
    // ends with this function.
    ScopedLogCapture quiet;
    ASSERT_EQ(m_store.start(additionalDataStoreProfile(), "AdditionalDataStore0", m_overrides),
              RTC::RTC_OK);
    m_startLog = quiet.text();
    // Done at each start, since a restart makes a new component with a new, unconnected port.
    m_store.comp->coordPort().connectLocal(m_coordIn);
  }

  // Declared before m_store and so destroyed after it: the component is gone before its temporary
  // root is.
  TempCRoot m_root{"fv-stores", TempCRoot::Layout::kEmpty};
  coil::Properties m_overrides;
  Running<AdditionalDataStore> m_store;
  std::string m_startLog;
  RTC::TimedStringSeq m_coord;
  RTC::InPort<RTC::TimedStringSeq> m_coordIn{"inCoordAdditinalData", m_coord};
};

TEST_F(ImageStoreComponent, AnswersTheTileComponentsQueryWithRecordsThenTheNotice) {
  start();
  EXPECT_NE(m_startLog.find("[debug]Registered = aerial,photographs = 4"), std::string::npos)
      << m_startLog;
  for (const char* folder : {"c:/DBRelateData/MapData/Tile/", "c:/workspace/tmp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(m_root.local(folder))) << folder << " made at start";
  }
  auto query =
      m_store.reference<AdditionalDBReqServ::CoordinateDataGet>(m_store.comp->coordinateServant());
  auto notice = m_store.reference<AdditionalDBStsServ::AddDBNotice>(m_store.comp->noticeServant());
  ScopedLogCapture quiet;

  // The last two values, 30 and 49, narrow the answer to one of the four photographs; the restart
  // test asks with 0 and 150 and gets all four.
  ASSERT_EQ(query->usSetCoordinateDataGet(1, 1, 36, 138, 34, 140, 30, 49), 0);
  CORBA::ULong status = 0, detail = 0;
  notice->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, kEmpty) << "served in the next cycle, not on the ORB thread";
  // One tick runs onExecute once, which serves at most one queued request.
  m_store.ec->tick();
  notice->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, 6u);
  // With status 6 the second word is the number of records found.
  EXPECT_EQ(detail, 1u);
  ASSERT_TRUE(m_coordIn.isNew()) << "the records are there when the notice is";
  m_coordIn.read();
  ASSERT_EQ(m_coord.data.length(), 1u);
  // The first 29 characters end just inside the second key, so only the file name's value is
  // pinned down.
  EXPECT_EQ(std::string(m_coord.data[0]).substr(0, 29), "{u'file_name': u'a0.jpg', u'f");

  CORBA::ULong p1 = 0, p2 = 0;
  CORBA::Double p[6];
  // Answered from the values the set kept in its mailbox; p[5] is the eighth argument, 49.
  query->GetCoordinateDataGet(p1, p2, p[0], p[1], p[2], p[3], p[4], p[5]);
  EXPECT_EQ(p1, 1u);
  EXPECT_EQ(p[5], 49.0) << "the get returns the last request";
}

TEST_F(ImageStoreComponent, ANoticeWaitsUntilTheOneBeforeWasTaken) {
  start();
  auto query =
      m_store.reference<AdditionalDBReqServ::CoordinateDataGet>(m_store.comp->coordinateServant());
  auto make_list = m_store.reference<AdditionalDBReqServ::AddDBReqMakeShootingPlanList>(
      m_store.comp->makePlanListServant());
  auto get_list = m_store.reference<AdditionalDBReqServ::AddDBReqGetShootingPlanList>(
      m_store.comp->getPlanListServant());
  auto notice = m_store.reference<AdditionalDBStsServ::AddDBNotice>(m_store.comp->noticeServant());
  ScopedLogCapture quiet;

  ASSERT_EQ(make_list->usSetAddDBReqMakeShootingPlanList(1), 0);
  // No photograph lies between 999 and 1000, so this request ends in status 7 where a match would
  // give 6.
  ASSERT_EQ(query->usSetCoordinateDataGet(1, 1, 36, 138, 34, 140, 999, 1000), 0);
  // Three cycles are more than two requests need, so only the untaken first notice can hold the
  // second back. The ticks must fit within notice_wait, 5 seconds by default, after which a
  // waiting notice no longer has to wait.
  m_store.ec->tick();
  m_store.ec->tick();
  m_store.ec->tick();
  CORBA::ULong status = 0, detail = 0;
  notice->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, 2u) << "the manager has not taken its notice: the next one waits";
  // Writing the empty pair is how a reader takes the notice; the next cycle can then post the one
  // waiting.
  notice->usSetAddDBNotice(kEmpty, kEmpty);
  m_store.ec->tick();
  notice->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, 7u);

  // No tick stands between this set and the get: the list is answered at the call, not through the
  // request queue's cycle.
  get_list->usSetAddDBReqGetShootingPlanList(1);
  CORBA::ULong kind = 0;
  CORBA::String_var list;
  get_list->GetAddDBReqGetShootingPlanList(kind, list.out());
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(std::string(list.in()),
            "[{\"no\":1,\"robot_kind\":1,\"shooting_plan_name\":\"空撮計画\"}]");
}

TEST_F(ImageStoreComponent, KeepsItsCatalogueAcrossARestartAndImportsOnlyOnce) {
  start();
  auto reg = m_store.reference<AdditionalDBReqServ::AddDBReqRegistAddData>(
      m_store.comp->registerServant());
  auto notice = m_store.reference<AdditionalDBStsServ::AddDBNotice>(m_store.comp->noticeServant());
  {
    ScopedLogCapture quiet;
    // The set returns 0 because it only queues the text; the refusal of the folder arrives as
    // notice status 1 after the tick.
    ASSERT_EQ(reg->usSetAddDBReqRegistAddData("../outside"), 0);
    m_store.ec->tick();
  }
  CORBA::ULong status = 0, detail = 0;
  notice->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, 1u);
  // Ends the servants behind `reg` and `notice`, so the second half needs references of its own.
  m_store.stop();

  start();
  EXPECT_EQ(m_startLog.find("Registered"), std::string::npos)
      << "not a first start: " << m_startLog;
  // The start line ends in "opened" for an existing database and "created" for a new one.
  EXPECT_NE(m_startLog.find("AdditionalData.sqlite opened"), std::string::npos);
  auto query =
      m_store.reference<AdditionalDBReqServ::CoordinateDataGet>(m_store.comp->coordinateServant());
  auto notice2 = m_store.reference<AdditionalDBStsServ::AddDBNotice>(m_store.comp->noticeServant());
  ScopedLogCapture quiet;
  query->usSetCoordinateDataGet(1, 1, 36, 138, 34, 140, 0, 150);
  m_store.ec->tick();
  notice2->GetAddDBNotice(status, detail);
  EXPECT_EQ(status, 6u);
  // Four, not zero or eight: the records outlived the restart and were not imported a second time.
  EXPECT_EQ(detail, 4u);
}

// A start stopped during its first-start import (here after the first of two folders)
// goes on with the folders left at the next start, and only with them.
TEST_F(ImageStoreComponent, AFirstStartImportThatWasStoppedResumesAtTheNextStart) {
  testing::writeText(testing::pictureFolder("second") + "/manifest.json",
                     testing::jsonText(testing::aerialManifest("second", 2, "second-plan")));
  m_overrides.setProperty("conf.default.import_on_first_start", "aerial, second");
  {
    // Builds by hand what a stopped import leaves behind: two folders queued, the first registered
    // and marked finished. The block closes this connection before the component opens the file.
    Database db;
    ASSERT_TRUE(db.open(m_root.local("c:/DBRelateData/AdditionalData.sqlite")));
    SqlitePhotoCatalogue catalogue(db);
    ASSERT_TRUE(catalogue.initialise());
    ASSERT_TRUE(catalogue.queueStartImports({"aerial", "second"}));
    ScopedLogCapture quiet;
    ASSERT_TRUE(registerPhotoFolder(catalogue, "aerial").status);
    ASSERT_TRUE(catalogue.finishStartImport(1));
  }
  start();
  // One string across two log lines, so they must follow each other directly: one folder left,
  // then the two photographs of "second".
  EXPECT_NE(m_startLog.find("[debug]AdditionalDataStore: first-start import resumes,folders "
                            "left = 1\n[debug]Registered = second,photographs = 2\n"),
            std::string::npos)
      << m_startLog;
  EXPECT_EQ(m_startLog.find("Registered = aerial"), std::string::npos) << m_startLog;
  m_store.stop();

  // With both folders finished, a further start has nothing to import.
  start();
  EXPECT_EQ(m_startLog.find("Registered"), std::string::npos) << m_startLog;
}

TEST_F(ImageStoreComponent, ADatabaseThatCannotBeOpenedFailsTheStart) {
  // A plain file holds the name the database's folder needs, so the folder cannot be made and the
  // open fails.
  testing::writeText(m_root.local("c:/DBRelateData/blocked"), "a file where a folder should be");
  m_overrides.setProperty("conf.default.database", "c:/DBRelateData/blocked/AdditionalData.sqlite");
  ScopedLogCapture log;
  // Calls Running::start directly, because the fixture's start() asserts RTC_OK.
  EXPECT_NE(m_store.start(additionalDataStoreProfile(), "AdditionalDataStore0", m_overrides),
            RTC::RTC_OK);
  EXPECT_NE(log.text().find("[error]AdditionalDataStore: database c:/DBRelateData/blocked/"),
            std::string::npos)
      << log.text();
}

// Follows one tile set from registration through its information to single tiles, checking at each
// step the notice and what reached the in-port.
TEST(MapStoreComponent, RegistersATileSetAndGivesOneTextPerNotice) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  rtm::testing::LocalOrb::orb();
  // The set begins at x 40, y 70 and is one tile wide and two high, so it holds (40, 70) and (40,
  // 71) only.
  const Json::Value doc = testing::tileSet("20240501_p_1", "p", 21, 40, 70, 1, 2);
  testing::writeText(localPath("c:/workspace/tmp/MapData.Json"), testing::jsonText(doc));

  Running<MapDataStore> store;
  // Left empty: the profile's own default database is used, under the temporary root.
  coil::Properties overrides;
  {
    ScopedLogCapture quiet;
    ASSERT_EQ(store.start(mapDataStoreProfile(), "MapDataStore0", overrides), RTC::RTC_OK);
  }
  RTC::TimedString info, tile;
  RTC::InPort<RTC::TimedString> info_in("inMapAdditinalDataInfo", info);
  RTC::InPort<RTC::TimedString> tile_in("inMapAdditinalData", tile);
  store.comp->infoPort().connectLocal(info_in);
  store.comp->tilePort().connectLocal(tile_in);
  auto reg =
      store.reference<MapDataDBReqServ::MapDBReqRegistAddData>(store.comp->registerServant());
  auto get_info =
      store.reference<MapDataDBReqServ::MapDBReqGetAddDataInfo>(store.comp->infoServant());
  auto get_tile = store.reference<MapDataDBReqServ::MapDBReqGetAddData>(store.comp->tileServant());
  auto notice = store.reference<MapDataDBStsServ::MapDataDBNotice>(store.comp->noticeServant());
  ScopedLogCapture log;

  // Runs one cycle, reads the notice and takes it, so that the next request's notice is not held
  // back. Both words start as kEmpty, so a get that wrote nothing would not pass for an answer.
  auto answer = [&] {
    store.ec->tick();
    CORBA::ULong s = kEmpty, d = kEmpty;
    notice->GetMapDataDBNotice(s, d);
    notice->usSetMapDataDBNotice(kEmpty, kEmpty);
    return std::make_pair(s, d);
  };
  ASSERT_EQ(reg->usSetMapDBReqRegistAddData("c:/workspace/tmp/MapData.Json"), 0);
  EXPECT_EQ(answer(), std::make_pair(0u, 1u));
  get_info->usSetMapDBReqGetAddDataInfo(1, 21);
  EXPECT_EQ(answer(), std::make_pair(2u, 1u));
  ASSERT_TRUE(info_in.read());
  EXPECT_EQ(std::string(info.data.in()),
            "{u'tilebasecoord_x': 40, u'tilebasecoord_y': 70, u'tilenum_x': 1, u'tilenum_y': 2, "
            "u'keep_zoom': 8}");
  // The read above consumed the only text, so a second one would show here as new.
  EXPECT_FALSE(info_in.isNew()) << "one item per notice";
  // The second row of the set, 70 + 1, whose file is 71.png.
  get_tile->usSetMapDBReqGetAddData(1, 21, 40, 71);
  EXPECT_EQ(answer(), std::make_pair(4u, 1u));
  ASSERT_TRUE(tile_in.read());
  EXPECT_NE(std::string(tile.data.in()).find("u'tilename': u'71.png'"), std::string::npos);
  // One column past the set's only one, x 40: status 5 with a count of 0.
  get_tile->usSetMapDBReqGetAddData(1, 21, 41, 71);
  EXPECT_EQ(answer(), std::make_pair(5u, 0u));
  EXPECT_FALSE(tile_in.isNew()) << "no text for a failure notice";
  // answer() writes only the empty pair, so the 4 and 1 in this line come from the store posting
  // its own notice.
  EXPECT_NE(log.text().find("[debug]usSetMapDataDBNotice(),param1 = 4,param2 = 1"),
            std::string::npos);
}

}  // namespace
}  // namespace stores
}  // namespace fv
