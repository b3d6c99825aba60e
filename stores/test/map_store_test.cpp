// Registration of tile sets in the map-data store and what it gives back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "catalogue_backends.h"
#include "common/log.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "stores/logic/tile_set_file.h"
#include "test_support.h"

namespace fv {
namespace stores {
namespace {

using fvtest::TempCRoot;
using testing::allBackends;
using testing::Backend;
using testing::backendTestName;
using testing::CatalogueHome;
using testing::jsonText;
using testing::tileSet;
using testing::writeImage;
using testing::writeText;

// Checks what a map-data catalogue answers after tile sets are registered, replaced and deleted,
// and that faulty metadata files are refused. A document is written to this path,
// readTileSetFile() turns it into a batch with a status, and registerTileSet() files a good batch
// under the map of its plan; info(), tile(), maps() and the synthesis plan list then read the
// result back. The table of spoiled files stops after the reading step, and the schema tests open
// SQLite files directly. Registrations within a test build on each other, so their order decides
// the expected numbers.
const char* const kMetadataPath = "c:/workspace/tmp/MapData.Json";

// Each test runs on both backends; the name ends in the one it ran on.
class MapStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // GTEST_SKIP() returns from SetUp() and the test body is not run, so a backend that gives a
    // reason for being unavailable shows as skipped, not as failed.
    const std::string why = m_home.unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    open();
  }
  // Returns nothing because ASSERT_TRUE can only be used in a void function. The catalogue is
  // moved out of the result, so m_catalogue owns it from here on.
  void open() {
    auto opened = m_home.openMaps();
    ASSERT_TRUE(opened) << opened.message();
    m_catalogue = std::move(opened->catalogue);
  }
  void reopen() {
    // The old catalogue is destroyed before the home opens another, so what the new one answers
    // has to come from the stored data and not from the old object.
    m_catalogue.reset();
    open();
  }
  // Takes a document the whole way: written to disk, read back and checked, then registered. A
  // file that fails its checks returns early with the reader's status and leaves *map untouched;
  // once registration has been tried, *map is written whatever its status.
  Status registerDoc(const Json::Value& doc, uint32_t* map = nullptr) {
    writeText(localPath(kMetadataPath), jsonText(doc) + "\n");
    const TileSetBatch batch = readTileSetFile(kMetadataPath);
    if (!batch.status) return batch.status;
    uint32_t m = 0;
    const Status s = m_catalogue->registerTileSet(batch, m);
    if (map != nullptr) *map = m;
    return s;
  }
  // The tile sets the store keeps, by their folders.
  std::string setFolders() {
    // Joins the sorted folders with one space, for example "s1 s2", so that one string comparison
    // shows which sets are left. With no set the result is empty.
    std::string out;
    for (const std::string& set :
         m_home.firstColumn("SELECT set_folder FROM tile_sets ORDER BY set_folder")) {
      out += (out.empty() ? "" : " ") + set;
    }
    return out;
  }
  // A level without tiles is not an error: the status is good and the optional stays empty.
  // Callers therefore check the optional, while a bad status is reported here.
  std::optional<MapInfo> info(uint32_t map, uint32_t zoom) {
    std::optional<MapInfo> out;
    EXPECT_TRUE(m_catalogue->info(map, zoom, out));
    return out;
  }

  // Declaration order matters: m_home takes its file path from m_root, so m_root must be
  // constructed first. Destruction runs the other way, the catalogue before the home and the home
  // before the temporary folder.
  TempCRoot m_root{"fv-stores", TempCRoot::Layout::kEmpty};
  CatalogueHome m_home{GetParam(), m_root.path() / "maps.sqlite"};
  std::unique_ptr<MapCatalogue> m_catalogue;
};

TEST_P(MapStoreTest, TileSetsOfOnePlanMakeOneMapAcrossZoomLevels) {
  uint32_t map = 0;
  // Three columns and two rows from (931000, 412000) cover x 931000 to 931002 and y 412000 to
  // 412001.
  ASSERT_TRUE(registerDoc(tileSet("20240501_plan-a_1", "plan-a", 20, 931000, 412000, 3, 2), &map));
  EXPECT_EQ(map, 1u);
  std::optional<MapInfo> i = info(1, 20);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->tilebasecoord_x, 931000);
  EXPECT_EQ(i->tilebasecoord_y, 412000);
  EXPECT_EQ(i->tilenum_x, 3u);
  EXPECT_EQ(i->tilenum_y, 2u);
  // keep_zoom has one bit for each level that holds tiles, bit 0 being zoom 18: zoom 20 gives 1 <<
  // (20 - 18) = 4.
  EXPECT_EQ(i->keep_zoom, 4u);
  EXPECT_FALSE(info(1, 19));

  ASSERT_TRUE(registerDoc(tileSet("20240501_plan-a_2", "plan-a", 19, 465500, 206000, 2, 1), &map));
  EXPECT_EQ(map, 1u) << "same plan, same map";
  // The answer for zoom 20 changes although its own tiles did not, since the bits describe the
  // whole map: 4 for zoom 20 plus 2 for zoom 19.
  EXPECT_EQ(info(1, 20)->keep_zoom, 6u);
  ASSERT_TRUE(registerDoc(tileSet("20240502_plan-b_1", "plan-b", 18, 100, 200, 1, 1), &map));
  EXPECT_EQ(map, 2u);

  std::optional<TileRecord> t;
  ASSERT_TRUE(m_catalogue->tile(1, 20, 931002, 412001, t));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tilename, "412001.png");
  EXPECT_EQ(t->folderpath, "20240501_plan-a_1/AerialPhotograph/20/931002");
  EXPECT_EQ(t->syntesispalnname, "plan-a");
  EXPECT_EQ(t->startlatitude, 35.01);
  // One past the last column. The call succeeds and must also empty t, which still holds the tile
  // found before.
  ASSERT_TRUE(m_catalogue->tile(1, 20, 931003, 412001, t));
  EXPECT_FALSE(t);

  reopen();
  EXPECT_EQ(info(1, 20)->tilenum_x, 3u) << "kept across a restart";
}

// The metadata file is UTF-8, as are the tile folders on disk: the names are found and
// kept as they are, and a missing tile is named by its characters.
TEST_P(MapStoreTest, AJapaneseTileSetIsRegisteredUnderItsNames) {
  uint32_t map = 0;
  ASSERT_TRUE(registerDoc(tileSet("20240105_圃場調査_1", "圃場調査", 18, 100, 200, 2, 1), &map));
  std::optional<TileRecord> t;
  ASSERT_TRUE(m_catalogue->tile(map, 18, 101, 200, t));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->folderpath, "20240105_圃場調査_1/AerialPhotograph/18/101");
  EXPECT_EQ(t->syntesispalnname, "圃場調査");

  // No images lie on disk for this document, so the first tile is refused. In Shift_JIS both
  // characters of the plan name end in the byte 0x5C, the backslash, so a path handled in that
  // encoding would be split or changed here; the message has to show them intact in both forms of
  // the path.
  Json::Value doc = fvtest::tileMetadata("20240105_表ソ_1", "表ソ", 18, 100, 200, 1, 1);
  EXPECT_EQ(registerDoc(doc).message,
            "tile 1: no image c:/DBRelateData/MapData/Tile/20240105_表ソ_1/AerialPhotograph/18/"
            "100/200.png (" +
                localPath("c:/DBRelateData/MapData/Tile/20240105_表ソ_1/AerialPhotograph/18/100/"
                          "200.png") +
                ")");
}

TEST_P(MapStoreTest, RegisteringTheSameFileTwiceKeepsOneCopy) {
  const Json::Value doc = tileSet("20240501_p_1", "p", 21, 10, 20, 2, 2);
  ASSERT_TRUE(registerDoc(doc));
  // The second registration replaces the set's tiles instead of adding to them: 2 by 2 stays 4
  // tiles, and the one level, zoom 21, gives 1 << 3 = 8.
  ASSERT_TRUE(registerDoc(doc));
  std::vector<MapSummary> maps;
  ASSERT_TRUE(m_catalogue->maps(maps));
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].tiles, 4u);
  EXPECT_EQ(maps[0].keep_zoom, 8u);
}

// One way to make a metadata file unacceptable. A row sets spoil, raw or path as its fault needs
// and leaves the others null, which keeps the valid document, its own text and the usual path.
struct BadFile {
  const char* name;
  // Runs after the valid document is made and before the metadata file is written, so it can
  // change the document or the disk. As a plain function pointer it accepts only lambdas that
  // capture nothing.
  void (*spoil)(Json::Value& doc);
  const char* raw;   // when set, the file's text instead of the document
  const char* path;  // when set, the path asked for instead of the metadata file
  // Looked for anywhere within the status message, so a row can leave out parts that vary, such as
  // the path of the temporary folder.
  const char* reason;
};

// The file's checks come before any catalogue: one backend's worth.
class BadTileFileTest : public ::testing::TestWithParam<BadFile> {
 protected:
  TempCRoot m_root{"fv-stores", TempCRoot::Layout::kEmpty};
};

TEST_P(BadTileFileTest, StoresNothingOfIt) {
  // Starts from a valid set of four tiles, x 10 to 11 and y 20 to 21 at zoom 20, so that the
  // refusal comes from the row's own fault.
  Json::Value doc = tileSet("20240501_p_1", "p", 20, 10, 20, 2, 2);
  if (GetParam().spoil != nullptr) GetParam().spoil(doc);
  // Written even when the row asks for another path, so such a row is refused for that path and
  // not because the usual file is absent.
  writeText(localPath(kMetadataPath), GetParam().raw != nullptr ? GetParam().raw : jsonText(doc));
  const TileSetBatch batch =
      readTileSetFile(GetParam().path != nullptr ? GetParam().path : kMetadataPath);
  EXPECT_FALSE(batch.status);
  // A refused file hands over no tiles, not even those read before the faulty one, so part of a
  // set cannot be registered by mistake.
  EXPECT_TRUE(batch.tiles.empty());
  EXPECT_NE(batch.status.message.find(GetParam().reason), std::string::npos)
      << batch.status.message;
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const BadFile& row, std::ostream* os) { *os << row.name; }

// Rows change as little as possible so that a single check can answer. KeyNotNumber copies tile 1
// whole under the key "x", so only the key is wrong; FolderEscapes keeps zoom 20 and x 10, so only
// the tile set part is; TwoSets renames the plan of tile 4 alone. A new row should likewise pass
// the other checks, or the message may name a different reason.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadTileFileTest,
    ::testing::Values(
        BadFile{"Missing", nullptr, nullptr, "c:/workspace/tmp/Other.Json", "the file is missing"},
        BadFile{"OutsideRoot", nullptr, nullptr, "c:/../etc/passwd", "not a file below c:/"},
        BadFile{"NotSystemPath", nullptr, nullptr, "/etc/passwd", "not a file below c:/"},
        BadFile{"NotJson", nullptr, "{\"1\": {", nullptr, "not JSON"},
        BadFile{"Null", nullptr, "null\n", nullptr, "holds no tile"},
        BadFile{"Empty", nullptr, "{}\n", nullptr, "holds no tile"},
        BadFile{"Array", nullptr, "[1]\n", nullptr, "not a JSON object"},
        BadFile{"KeyNotNumber", [](Json::Value& d) { d["x"] = d["1"]; }, nullptr, nullptr,
                "member \"x\" is not a sequence number"},
        BadFile{"MissingKey", [](Json::Value& d) { d["2"].removeMember("createdate"); }, nullptr,
                nullptr, "tile 2: does not have exactly the eleven keys"},
        BadFile{"ExtraKey", [](Json::Value& d) { d["2"]["note"] = "x"; }, nullptr, nullptr,
                "does not have exactly the eleven keys"},
        BadFile{"TextForNumber", [](Json::Value& d) { d["3"]["tilecode_x"] = "11"; }, nullptr,
                nullptr, "tile 3: \"tilecode_x\" is not a number"},
        BadFile{"Zoom17", [](Json::Value& d) { d["1"]["zoomlevel"] = 17.0; }, nullptr, nullptr,
                "\"zoomlevel\" is not 18 to 21"},
        BadFile{"NameNotY", [](Json::Value& d) { d["1"]["tilename"] = "21.png"; }, nullptr, nullptr,
                "\"tilename\" is not \"tilecode_y\" + \".png\""},
        BadFile{
            "FolderNotX",
            [](Json::Value& d) { d["1"]["folderpath"] = "20240501_p_1/AerialPhotograph/20/99"; },
            nullptr, nullptr, "\"folderpath\" is not <tile set>/AerialPhotograph/<zoom>/<x>"},
        BadFile{"FolderEscapes",
                [](Json::Value& d) { d["1"]["folderpath"] = "../AerialPhotograph/20/10"; }, nullptr,
                nullptr, "leads outside the tile root"},
        BadFile{"Quote", [](Json::Value& d) { d["4"]["syntesispalnname"] = "p'"; }, nullptr,
                nullptr, "tile 4: \"syntesispalnname\" holds a single quote"},
        BadFile{"BadDate", [](Json::Value& d) { d["1"]["createdate"] = "2024-5-1"; }, nullptr,
                nullptr, "\"createdate\" is not a date YYYYMMDD"},
        BadFile{"TwoSets", [](Json::Value& d) { d["4"]["syntesispalnname"] = "q"; }, nullptr,
                nullptr, "not of the same tile set, plan and zoom level"},
        BadFile{"ImageMissing",
                [](Json::Value& d) {
                  // The document stays valid and still names this image, so the refusal has to
                  // come from looking at the disk.
                  std::filesystem::remove(localPath(std::string(kTileRoot) +
                                                    d["2"]["folderpath"].asString() + "/" +
                                                    d["2"]["tilename"].asString()));
                },
                nullptr, nullptr, "tile 2: no image c:/DBRelateData/MapData/Tile/"},
        // Opening a FIFO would wait for a writer for ever.
        BadFile{"Fifo",
                [](Json::Value&) {
                  // The spoil step runs before the metadata file is written, so the folder is made
                  // here first.
                  std::filesystem::create_directories(localPath("c:/workspace/tmp"));
                  if (mkfifo(localPath("c:/workspace/tmp/Fifo.Json").c_str(), 0600) != 0)
                    ADD_FAILURE() << "mkfifo";
                },
                nullptr, "c:/workspace/tmp/Fifo.Json", "Fifo.Json) is not a regular file"},
        BadFile{"FileLinkedOutOfTheRoot",
                [](Json::Value&) {
                  std::filesystem::create_directories(localPath("c:/workspace/tmp"));
                  // The name itself lies below c:/ and passes a check of its text; only following
                  // the link shows that it leads elsewhere.
                  std::filesystem::create_symlink("/etc/passwd",
                                                  localPath("c:/workspace/tmp/Linked.Json"));
                },
                nullptr, "c:/workspace/tmp/Linked.Json",
                "Linked.Json) leads outside c:/ (to /etc/passwd)"},
        BadFile{"ImageLinkedOutOfTheRoot",
                [](Json::Value& d) {
                  const std::string image =
                      localPath(std::string(kTileRoot) + d["3"]["folderpath"].asString() + "/" +
                                d["3"]["tilename"].asString());
                  // The target is a real image and still below c:/, so this row shows that images
                  // are held to the narrower tile root.
                  writeImage(localPath("c:/outside/t.png"), 8, 8);
                  // create_symlink() fails when the name already exists, so the real image has to
                  // go first.
                  std::filesystem::remove(image);
                  std::filesystem::create_symlink(localPath("c:/outside/t.png"), image);
                },
                nullptr, nullptr, ".png) leads outside c:/DBRelateData/MapData/Tile/ (to "}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_P(MapStoreTest, SynthesisPlanListIsMadeAndDeletedByNumber) {
  ASSERT_TRUE(registerDoc(tileSet("20240501_plan-a_1", "plan-a", 20, 10, 20, 1, 1)));
  ASSERT_TRUE(registerDoc(tileSet("20240501_plan-b_1", "plan-b", 20, 30, 40, 1, 1)));
  std::vector<SynthesisPlanEntry> list;
  ASSERT_TRUE(m_catalogue->synthesisPlanList(list));
  EXPECT_TRUE(list.empty()) << "not made yet";
  size_t n = 0;
  // Registering tile sets does not fill the list. It is a numbered copy made on request, which is
  // why both plans appear only after this call.
  ASSERT_TRUE(m_catalogue->makeSynthesisPlanList(n));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(m_catalogue->synthesisPlanList(list));
  EXPECT_EQ(
      synthesisPlanListJson(list),
      "[{\"map_no\":1,\"name\":\"plan-a\",\"no\":1},{\"map_no\":2,\"name\":\"plan-b\",\"no\":2}]");

  bool found = false;
  size_t left = 0;
  ASSERT_TRUE(m_catalogue->deleteSynthesisPlan(1, found, left));
  EXPECT_TRUE(found);
  EXPECT_EQ(left, 1u);
  EXPECT_FALSE(info(1, 20)) << "the map went with its plan";
  EXPECT_TRUE(info(2, 20));
  // Deleting a number that is no longer listed is not a failure: the status stays good, and found
  // tells the two cases apart.
  ASSERT_TRUE(m_catalogue->deleteSynthesisPlan(1, found, left));
  EXPECT_FALSE(found);
  ASSERT_TRUE(m_catalogue->synthesisPlanList(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].no, 2u) << "numbers stay until the list is made again";

  // A new tile set of the deleted plan starts a new map.
  uint32_t map = 0;
  ASSERT_TRUE(registerDoc(tileSet("20240503_plan-a_1", "plan-a", 20, 10, 20, 1, 1), &map));
  EXPECT_EQ(map, 3u);
}

// What info() must say, counted from the level's tiles themselves.
std::optional<MapInfo> countedInfo(MapCatalogue& maps, uint32_t map, uint32_t zoom) {
  std::vector<TileRecord> tiles;
  EXPECT_TRUE(maps.levelTiles(map, zoom, tiles));
  if (tiles.empty()) return std::nullopt;
  uint32_t min_x = tiles[0].tilecode_x, max_x = min_x;
  uint32_t min_y = tiles[0].tilecode_y, max_y = min_y;
  for (const TileRecord& t : tiles) {
    min_x = std::min(min_x, t.tilecode_x);
    max_x = std::max(max_x, t.tilecode_x);
    min_y = std::min(min_y, t.tilecode_y);
    max_y = std::max(max_y, t.tilecode_y);
  }
  MapInfo i;
  i.tilebasecoord_x = min_x;
  i.tilebasecoord_y = min_y;
  // Both ends count, hence the + 1: columns 10 to 12 are 12 - 10 + 1 = 3.
  i.tilenum_x = max_x - min_x + 1;
  i.tilenum_y = max_y - min_y + 1;
  for (uint32_t z = 18; z <= 21; ++z) {
    // The vector is reused after the box has been taken from it. This relies on levelTiles()
    // replacing its contents; tiles left from an earlier level would set bits for empty ones.
    EXPECT_TRUE(maps.levelTiles(map, z, tiles));
    if (!tiles.empty()) i.keep_zoom |= 1u << (z - 18);
  }
  return i;
}

// Each registration adds to the summary info() answers from, or takes from it when a set
// comes again with fewer tiles; a set whose every tile was covered again goes. After
// each step the summary says what the tiles themselves say.
TEST_P(MapStoreTest, TheSummaryFollowsSetsThatCoverAndReplaceEachOther) {
  // The first two lines of members are what to register; the rest is what the store must answer
  // once that step is done, with the earlier steps still in effect.
  struct Step {
    const char* set;
    uint32_t zoom, x0, y0, columns, rows;
    // Expected of map 1 at zoom 20 afterwards.
    int64_t base_x, base_y;
    uint32_t num_x, num_y, keep_zoom;
    // Counts the tiles of the whole map, not just zoom 20: the last step has 6 there and 1 at zoom
    // 19, so 7.
    size_t tiles;
    const char* sets;
  };
  // The steps depend on their order. After s1 with 6 tiles, s2 brings 4 and takes over (12, 21),
  // so 6 + 4 - 1 = 9, in a box of x 10 to 13 and y 20 to 22. s3 brings 6 and leaves s2 with 3,
  // again 9. The smaller s2 then drops those 3 and takes (12, 21) back from s3: 5 + 1 = 6.
  const Step steps[] = {
      {"s1", 20, 10, 20, 3, 2, 10, 20, 3, 2, 4, 6, "s1"},
      // Covers one tile of s1 and grows the grid right and down.
      {"s2", 20, 12, 21, 2, 2, 10, 20, 4, 3, 4, 9, "s1 s2"},
      // Covers the five left of s1, which goes, and one of s2.
      {"s3", 20, 10, 20, 3, 2, 10, 20, 4, 3, 4, 9, "s2 s3"},
      // s2 again, one tile only: its other three go and the grid shrinks back.
      {"s2", 20, 12, 21, 1, 1, 10, 20, 3, 2, 4, 6, "s2 s3"},
      // Another level of the same map.
      {"s4", 19, 5, 10, 1, 1, 10, 20, 3, 2, 6, 7, "s2 s3 s4"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.set);
    uint32_t map = 0;
    ASSERT_TRUE(registerDoc(
        tileSet(step.set, "plan", step.zoom, step.x0, step.y0, step.columns, step.rows), &map));
    ASSERT_EQ(map, 1u);
    // Asked at zoom 20 even after the step that registers zoom 19, because that step must change
    // keep_zoom here from 4 to 6 and leave the grid alone.
    const std::optional<MapInfo> i = info(1, 20);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->tilebasecoord_x, step.base_x);
    EXPECT_EQ(i->tilebasecoord_y, step.base_y);
    EXPECT_EQ(i->tilenum_x, step.num_x);
    EXPECT_EQ(i->tilenum_y, step.num_y);
    EXPECT_EQ(i->keep_zoom, step.keep_zoom);
    EXPECT_EQ(mapInfoText(*i), mapInfoText(*countedInfo(*m_catalogue, 1, 20)));
    EXPECT_EQ(mapInfoText(*info(1, step.zoom)),
              mapInfoText(*countedInfo(*m_catalogue, 1, step.zoom)));
    std::vector<MapSummary> maps;
    ASSERT_TRUE(m_catalogue->maps(maps));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].tiles, step.tiles);
    EXPECT_EQ(maps[0].keep_zoom, step.keep_zoom);
    EXPECT_EQ(setFolders(), step.sets);
  }

  // The plan deleted, its summary goes with it: the plan's next set starts afresh.
  size_t n = 0, left = 0;
  bool found = false;
  // Deletion goes by the number in the synthesis plan list, so the list has to be made first.
  ASSERT_TRUE(m_catalogue->makeSynthesisPlanList(n));
  ASSERT_TRUE(m_catalogue->deleteSynthesisPlan(1, found, left));
  ASSERT_TRUE(found);
  EXPECT_FALSE(info(1, 20));
  EXPECT_FALSE(info(1, 19));
  std::vector<MapSummary> maps;
  ASSERT_TRUE(m_catalogue->maps(maps));
  EXPECT_TRUE(maps.empty());
  uint32_t map = 0;
  ASSERT_TRUE(registerDoc(tileSet("s5", "plan", 20, 40, 50, 1, 1), &map));
  // No map is left at this point, and the new one still gets 2: the number of a deleted map is not
  // given out again.
  EXPECT_EQ(map, 2u);
  const std::optional<MapInfo> i = info(2, 20);
  ASSERT_TRUE(i);
  // keep_zoom is 4, for zoom 20 alone; the bit that zoom 19 had set on the deleted map must not
  // return.
  EXPECT_EQ(mapInfoText(*i),
            "{u'tilebasecoord_x': 40, u'tilebasecoord_y': 50, u'tilenum_x': 1, u'tilenum_y': 1,"
            " u'keep_zoom': 4}");
  ASSERT_TRUE(m_catalogue->maps(maps));
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].tiles, 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, MapStoreTest, allBackends(), backendTestName);

// A file written before the summary existed: made here by that version's own statements,
// it opens with its maps answered as before and takes new sets from then on.
TEST(StoreSchema, AMapFileWithoutTheSummaryIsUpgradedOnOpen) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  const std::string file = (root.path() / "old-maps.sqlite").string();
  {
    // This handle lives only within the block, so the loop below opens the finished file through a
    // handle of its own.
    Database db;
    ASSERT_TRUE(db.open(file));
    // Map 1 has three scattered tiles at zoom 20 and one at zoom 18, so its grid cannot be guessed
    // from a tile count. The version is set to 1, the same number the store reads today according
    // to the refusal message in the next test, so the number alone does not tell this older file
    // apart.
    ASSERT_TRUE(db.execute(R"sql(
CREATE TABLE maps (map_no INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE);
CREATE TABLE tile_sets (set_folder TEXT PRIMARY KEY,
  map_no INTEGER NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL, tile_count INTEGER NOT NULL,
  registered_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tiles (map_no INTEGER NOT NULL REFERENCES maps (map_no) ON DELETE CASCADE,
  zoom_level INTEGER NOT NULL, tile_x INTEGER NOT NULL, tile_y INTEGER NOT NULL,
  set_folder TEXT NOT NULL REFERENCES tile_sets (set_folder) ON DELETE CASCADE,
  tilename TEXT NOT NULL, folderpath TEXT NOT NULL, createdate TEXT NOT NULL,
  plan_name TEXT NOT NULL, start_latitude REAL NOT NULL, start_longitude REAL NOT NULL,
  end_latitude REAL NOT NULL, end_longitude REAL NOT NULL,
  PRIMARY KEY (map_no, zoom_level, tile_x, tile_y));
CREATE INDEX tiles_by_set ON tiles (set_folder);
CREATE TABLE synthesis_plans (no INTEGER PRIMARY KEY, map_no INTEGER NOT NULL, name TEXT NOT NULL);
INSERT INTO maps (name) VALUES ('old-a'), ('old-b');
INSERT INTO tile_sets (set_folder, map_no, zoom_level, tile_count) VALUES
  ('a1', 1, 20, 3), ('a2', 1, 18, 1), ('b1', 2, 21, 1);
INSERT INTO tiles VALUES
  (1, 20, 7, 3, 'a1', '3.png', 'a1/AerialPhotograph/20/7', '20240501', 'old-a', 35.1, 139.1, 35.0, 139.2),
  (1, 20, 9, 4, 'a1', '4.png', 'a1/AerialPhotograph/20/9', '20240501', 'old-a', 35.1, 139.1, 35.0, 139.2),
  (1, 20, 8, 6, 'a1', '6.png', 'a1/AerialPhotograph/20/8', '20240501', 'old-a', 35.1, 139.1, 35.0, 139.2),
  (1, 18, 2, 1, 'a2', '1.png', 'a2/AerialPhotograph/18/2', '20240501', 'old-a', 35.1, 139.1, 35.0, 139.2),
  (2, 21, 5, 5, 'b1', '5.png', 'b1/AerialPhotograph/21/5', '20240501', 'old-b', 35.1, 139.1, 35.0, 139.2);
PRAGMA user_version = 1;
)sql"));
  }
  // The first pass has to add the summary; the second finds it already there and must give the
  // same answers, not count the tiles twice.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "upgraded" : "opened again");
    Database db;
    ASSERT_TRUE(db.open(file));
    SqliteMapCatalogue maps(db);
    ASSERT_TRUE(maps.initialise());
    std::optional<MapInfo> i;
    ASSERT_TRUE(maps.info(1, 20, i));
    ASSERT_TRUE(i);
    // Columns 7 to 9 make 3 and rows 3 to 6 make 4. keep_zoom is 4 for zoom 20 plus 1 for zoom 18.
    EXPECT_EQ(mapInfoText(*i),
              "{u'tilebasecoord_x': 7, u'tilebasecoord_y': 3, u'tilenum_x': 3, u'tilenum_y': 4,"
              " u'keep_zoom': 5}");
    std::vector<MapSummary> list;
    ASSERT_TRUE(maps.maps(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].tiles, 4u);
    EXPECT_EQ(list[0].keep_zoom, 5u);
    EXPECT_EQ(list[1].tiles, 1u);
    EXPECT_EQ(list[1].keep_zoom, 8u);
  }
  Database db;
  ASSERT_TRUE(db.open(file));
  SqliteMapCatalogue maps(db);
  ASSERT_TRUE(maps.initialise());
  // Built by hand and given straight to the catalogue, so no metadata file or image is needed.
  TileSetBatch batch;
  batch.set_folder = "a3";
  batch.plan_name = "old-a";
  batch.zoom_level = 20;
  TileRecord t;
  t.tilename = "2.png";
  t.folderpath = "a3/AerialPhotograph/20/10";
  t.createdate = "20240502";
  t.syntesispalnname = "old-a";
  t.zoomlevel = 20;
  // Lies outside the old grid on two sides: x now runs from 7 to 10 and y from 2 to 6, which gives
  // the 4 columns and 5 rows expected below.
  t.tilecode_x = 10;
  t.tilecode_y = 2;
  batch.tiles = {t};
  uint32_t map = 0;
  ASSERT_TRUE(maps.registerTileSet(batch, map));
  EXPECT_EQ(map, 1u);
  std::optional<MapInfo> i;
  ASSERT_TRUE(maps.info(1, 20, i));
  EXPECT_EQ(mapInfoText(*i), mapInfoText(*countedInfo(maps, 1, 20)));
  EXPECT_EQ(i->tilenum_x, 4u);
  EXPECT_EQ(i->tilenum_y, 5u);
}

// Both catalogues check the schema version the same way: a file of another version
// is refused before anything is written to it.
TEST(StoreSchema, AFileOfAnotherVersionIsRefusedAndLeftAsItIs) {
  TempCRoot root{"fv-stores", TempCRoot::Layout::kEmpty};
  const std::string file = (root.path() / "other.sqlite").string();
  {
    Database db;
    ASSERT_TRUE(db.open(file));
    ASSERT_TRUE(db.execute("PRAGMA user_version = 7"));
  }
  Database db;
  ASSERT_TRUE(db.open(file));
  SqliteMapCatalogue maps(db);
  const Status s = maps.initialise();
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message, "the database holds schema version 7, this store reads version 1");
  // Tried on the same database, so the count below covers both catalogues.
  SqlitePhotoCatalogue photos(db);
  EXPECT_FALSE(photos.initialise());
  // sqlite_master lists tables and indexes, while user_version is kept in the file header, so an
  // untouched file counts 0 here.
  Statement tables(db, "SELECT COUNT(*) FROM sqlite_master");
  ASSERT_EQ(tables.step(), Statement::Step::kRow);
  EXPECT_EQ(tables.columnInt(0), 0) << "no table made";
}

}  // namespace
}  // namespace stores
}  // namespace fv
