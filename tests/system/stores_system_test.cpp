// The stores with the tile component, through real processes: a private naming
// service, AdditionalDataStoreComp, MapDataStoreComp, ParquetaComp and fvclient as the
// client, on the shipped configuration in a fresh run folder with the sample
// photographs. Every wait is for a line, a bound name or an exit, with a deadline.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/support/tile_metadata.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

const char* const kAddNotice = "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice";
const char* const kMapNotice = "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice";
const char* const kTileNotice = "Parqueta0.rtc/TileGenerateStsServ.port/TileGenerateNotice";

// The make-tiles request of the main job: aerial robot, plan 1, the sample area, zoom 20.
const std::vector<std::string> kMakeTiles = {"1",       "1",      "1",       "36.085",
                                             "140.095", "36.045", "140.115", "20"};

class StoresSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {"aerial", "crawler"});
    // The tile component writes its working image in its current folder.
    m_run.enter();
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  }

  void TearDown() override { m_run.end(HasFailure()); }

  std::vector<std::string> options() const {
    return {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
            "-o", "corba.nameservers: " + m_run.address(),
            "-o", "system.c_root: " + m_c,
            "-o", "exec_cxt.periodic.rate: 50",
            "-o", "AdditionalDataStore0.conf.default.import_on_first_start: aerial, crawler"};
  }

  ChildProcess* start(const std::string& exe) { return m_run.start(exe, options()); }

  // Ready: the image store has imported the samples (its first start) and both
  // stores' notice mailboxes are bound.
  void startStores() {
    m_addStore = start(FV_ADDITIONAL_DATA_STORE);
    m_mapStore = start(FV_MAP_DATA_STORE);
    ASSERT_TRUE(m_addStore->waitLineStartingWith("[debug]Registered = crawler", Ms(10000)));
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), kAddNotice, Ms(10000)));
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), kMapNotice, Ms(10000)));
  }

  // Runs fvclient to its end; `notice` gets its "notice = ..." line.
  int client(const std::vector<std::string>& args, std::string* notice = nullptr,
             int timeout_s = 30) {
    std::vector<std::string> all = {"-n", m_run.address(), "--timeout", std::to_string(timeout_s)};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess c(FV_CLIENT, all, m_run.dir() + "/fvclient.err");
    fvtest::Line line;
    const bool got = c.waitLineStartingWith("notice = ", Ms(timeout_s * 1000 + 5000), &line);
    if (notice != nullptr) *notice = got ? line.text : std::string();
    return c.wait(Ms(10000));
  }

  fvtest::SystemRun m_run;
  std::string m_c;
  ChildProcess* m_addStore = nullptr;
  ChildProcess* m_mapStore = nullptr;
};

std::vector<fs::path> tilesOnDisk(const std::string& tileRoot) {
  std::vector<fs::path> out;
  if (!fs::exists(tileRoot)) return out;
  for (const auto& e : fs::recursive_directory_iterator(tileRoot)) {
    if (e.is_regular_file() && e.path().extension() == ".png") out.push_back(e.path());
  }
  return out;
}

std::vector<std::string> makeTiles(std::vector<std::string> request) {
  request.insert(request.begin(), "make-tiles");
  return request;
}

// Two clients share the map store's notice mailbox, each taking only its own
// statuses: every request of each gets its notice, none is overwritten.
TEST_F(StoresSystem, TwoClientsRacingOnTheSharedNoticeEachGetTheirAnswers) {
  startStores();
  // A small tile set of our own to ask about.
  const Json::Value doc = fvtest::tileMetadata("20240501_race_1", "race", 20, 10, 20, 3, 1);
  for (const std::string& key : doc.getMemberNames()) {
    const std::string folder =
        m_c + "/DBRelateData/MapData/Tile/" + doc[key]["folderpath"].asString();
    fs::create_directories(folder);
    fvtest::writeFile(folder + "/" + doc[key]["tilename"].asString(), "png");
  }
  fs::create_directories(m_c + "/workspace/tmp");
  fvtest::writeFile(m_c + "/workspace/tmp/MapData.Json", Json::StyledWriter().write(doc));
  std::string notice;
  ASSERT_EQ(client({"register-tiles", "c:/workspace/tmp/MapData.Json"}, &notice), 0);
  EXPECT_EQ(notice, "notice = 0, 1");

  // The clients poll once per 150 ms, as a component does once per cycle, while the
  // store runs at 50 Hz: two answers are often due within one poll of a client.
  constexpr int kRounds = 10;
  int infoOk = 0, listOk = 0;
  std::thread viewer([&] {
    for (int i = 0; i < kRounds; ++i) {
      infoOk += client({"--poll-ms", "150", "map-info", "1", "20"}, nullptr, 10) == 0;
    }
  });
  std::thread manager([&] {
    for (int i = 0; i < kRounds; ++i) {
      listOk += client({"--poll-ms", "150", "make-synthesis-list", "1"}, nullptr, 10) == 0;
    }
  });
  viewer.join();
  manager.join();
  EXPECT_EQ(infoOk, kRounds);
  EXPECT_EQ(listOk, kRounds);
}

// The operator's tool imports with the store's own checks, into the same file.
TEST_F(StoresSystem, TheCommandLineImportRegistersAndRefusesAsTheStoreDoes) {
  auto fvstore = [&](std::vector<std::string> args, std::string* firstLine) {
    std::vector<std::string> all = options();
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess p(FV_STORE_TOOL, all, m_run.dir() + "/fvstore.err");
    fvtest::Line line;
    *firstLine =
        p.waitLine([](const std::string&) { return true; }, Ms(10000), &line) ? line.text : "";
    return p.wait(Ms(20000));
  };
  std::string line;
  EXPECT_EQ(fvstore({"import", "aerial"}, &line), 0);
  EXPECT_EQ(line, "[debug]Registered = aerial,photographs = 8");
  EXPECT_EQ(fvstore({"import", "../../etc"}, &line), 1);
  EXPECT_EQ(line,
            "[error]Register refused = ../../etc,reason = the text leads outside the picture root");
  EXPECT_EQ(fvstore({"photos"}, &line), 0);
  EXPECT_EQ(line, "photographs = 8");

  // The store started afterwards finds the file made: no import of its own.
  m_addStore = start(FV_ADDITIONAL_DATA_STORE);
  EXPECT_TRUE(m_addStore->waitLineStartingWith(
      "[debug]AdditionalDataStore: database c:/DBRelateData/AdditionalData.sqlite opened",
      Ms(10000)));
  std::string notice;
  EXPECT_EQ(
      client({"coordinate-query", "1", "1", "36.085", "140.095", "36.045", "140.115", "90", "110"},
             &notice),
      0);
  EXPECT_EQ(notice, "notice = 6, 2");
}

// A new user's first steps on an empty root: init makes the fixed folders and copies
// the samples below the picture root, and the import then finds them.
TEST_F(StoresSystem, InitPreparesAnEmptyRootForTheImport) {
  const std::string root = m_run.dir() + "/fresh";
  auto fvstore = [&](std::vector<std::string> args, std::vector<std::string>& lines) {
    std::vector<std::string> all = {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf", "-o",
                                    "system.c_root: " + root};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess p(FV_STORE_TOOL, all, m_run.dir() + "/fvstore.err");
    lines.clear();
    fvtest::Line line;
    while (p.waitLine([](const std::string&) { return true; }, Ms(10000), &line)) {
      lines.push_back(line.text);
    }
    return p.wait(Ms(20000));
  };
  std::vector<std::string> lines;
  EXPECT_EQ(fvstore({"import", "aerial"}, lines), 1) << "nothing to import yet";
  ASSERT_EQ(fvstore({"init", std::string(FV_SOURCE_DIR) + "/data/samples/aerial"}, lines), 0);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "folder c:/DBRelateData/RobotData/Picture/ (" + root +
                    "/DBRelateData/RobotData/Picture/)",
                "folder c:/DBRelateData/MapData/Tile/ (" + root + "/DBRelateData/MapData/Tile/)",
                "folder c:/workspace/tmp (" + root + "/workspace/tmp)",
                "copied " + std::string(FV_SOURCE_DIR) +
                    "/data/samples/aerial to c:/DBRelateData/RobotData/Picture/aerial (" + root +
                    "/DBRelateData/RobotData/Picture/aerial)"}));
  EXPECT_EQ(fvstore({"import", "aerial"}, lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"[debug]Registered = aerial,photographs = 8"});
}

#ifdef FV_PARQUETA

TEST_F(StoresSystem, MakesTilesFromRequestToNotice) {
  startStores();
  ASSERT_TRUE(fvtest::waitGuardsQuiet(*start(FV_PARQUETA)));
  std::string notice;
  ASSERT_EQ(client(makeTiles(kMakeTiles), &notice, 60), 0);
  EXPECT_EQ(notice, "notice = 0, 1");

  // The tiles and the metadata file agree, tile by tile.
  const std::string tileRoot = m_c + "/DBRelateData/MapData/Tile";
  const std::vector<fs::path> tiles = tilesOnDisk(tileRoot);
  ASSERT_FALSE(tiles.empty());
  Json::Value doc;
  std::ifstream in(m_c + "/workspace/tmp/MapData.Json");
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
  ASSERT_EQ(doc.size(), tiles.size());
  for (const std::string& key : doc.getMemberNames()) {
    const Json::Value& t = doc[key];
    EXPECT_EQ(t.size(), 11u) << key;
    EXPECT_EQ(t["zoomlevel"].asDouble(), 20.0);
    EXPECT_EQ(t["syntesispalnname"].asString(), "field-survey");
    EXPECT_TRUE(
        fs::exists(tileRoot + "/" + t["folderpath"].asString() + "/" + t["tilename"].asString()));
  }

  // The map store holds them as map 1 at zoom 20.
  fv::stores::Database db;
  ASSERT_TRUE(db.open(m_c + "/DBRelateData/MapData.sqlite"));
  fv::stores::SqliteMapCatalogue maps(db);
  std::vector<fv::stores::MapSummary> summary;
  ASSERT_TRUE(maps.maps(&summary));
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].map_no, 1u);
  EXPECT_EQ(summary[0].name, "field-survey");
  EXPECT_EQ(summary[0].keep_zoom, 4u);
  EXPECT_EQ(summary[0].tiles, tiles.size());

  // And gives them back as the map-image component will ask for them.
  EXPECT_EQ(client({"map-info", "1", "20"}, &notice), 0);
  EXPECT_EQ(notice, "notice = 2, 1");
  EXPECT_EQ(client({"map-info", "1", "21"}, &notice), 1);
  EXPECT_EQ(notice, "notice = 3, 0");
}

TEST_F(StoresSystem, NothingFoundIsAnsweredOneOne) {
  startStores();
  ASSERT_TRUE(fvtest::waitGuardsQuiet(*start(FV_PARQUETA)));
  std::string notice;
  // Far from every sample photograph.
  EXPECT_EQ(client(makeTiles({"1", "1", "1", "10.5", "20.5", "10.1", "20.9", "20"}), &notice), 1);
  EXPECT_EQ(notice, "notice = 1, 1");
  EXPECT_TRUE(tilesOnDisk(m_c + "/DBRelateData/MapData/Tile").empty());
}

TEST_F(StoresSystem, ABadRecordGetsTheFailureNotice) {
  startStores();
  // The store lets nothing bad in, so spoil the catalogue behind its back: the
  // photograph the request selects first gets a camera number the readers refuse.
  {
    fv::stores::Database db;
    ASSERT_TRUE(db.open(m_c + "/DBRelateData/AdditionalData.sqlite"));
    fv::stores::Statement spoil(db, "UPDATE photos SET camera_no = ?1 WHERE file_name = ?2");
    ASSERT_TRUE(spoil.bind(1, int64_t{0}).bind(2, std::string("fg_irrcrop-europe.jpg")).run());
    ASSERT_EQ(db.changes(), 1);
  }
  ChildProcess* parqueta = start(FV_PARQUETA);
  ASSERT_TRUE(fvtest::waitGuardsQuiet(*parqueta));
  std::string notice;
  EXPECT_EQ(client(makeTiles(kMakeTiles), &notice), 1);
  EXPECT_EQ(notice, "notice = 1, 1");
  EXPECT_TRUE(parqueta->waitLineStartingWith("[error]Camera no is Invalit = 0", Ms(5000)));
}

TEST_F(StoresSystem, AStoreThatIsNotRunningCostsAGuardLineEveryCycleUntilItStarts) {
  ChildProcess* parqueta = start(FV_PARQUETA);
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_TRUE(parqueta->waitLineStartingWith("[nil]m_AddDBNoticeCons is not assigned", Ms(5000)))
        << "cycle " << cycle;
    EXPECT_TRUE(
        parqueta->waitLineStartingWith("[nil]m_MapDataDBNoticeCons is not assigned", Ms(5000)));
  }
  startStores();
  ASSERT_TRUE(fvtest::waitGuardsQuiet(*parqueta)) << "joined once the stores are there";
  std::string notice;
  EXPECT_EQ(client(makeTiles(kMakeTiles), &notice, 60), 0);
  EXPECT_EQ(notice, "notice = 0, 1");

  // A store that goes away: the guard says so every cycle; started again on its
  // database, it serves the next request.
  fvtest::SystemRun::stop(*m_addStore);
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_TRUE(parqueta->waitLine(
        [](const std::string& l) {
          return l == "[inactive]m_AddDBNoticeCons is inactive" || l == "[error]Unknown exception";
        },
        Ms(5000)))
        << "cycle " << cycle;
  }
  ChildProcess* again = start(FV_ADDITIONAL_DATA_STORE);
  EXPECT_TRUE(again->waitLineStartingWith(
      "[debug]AdditionalDataStore: database c:/DBRelateData/AdditionalData.sqlite opened",
      Ms(10000)))
      << "not a first start: the catalogue is kept";
  ASSERT_TRUE(fvtest::waitGuardsQuiet(*parqueta)) << "joined again";
  std::vector<std::string> other = kMakeTiles;
  other[7] = "19";  // a new request: zoom 19, photographs from 50 to 69 m
  EXPECT_EQ(client(makeTiles(other), &notice, 60), 0);
  EXPECT_EQ(notice, "notice = 0, 1");
}

#endif

}  // namespace
