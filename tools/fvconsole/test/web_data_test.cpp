// What the page reads of the stores: a map level's grid with its tiles' records, and the
// photographs with the tile request that would cut each, from real catalogues in memory.
#include "web_data.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "stores/logic/catalogue_factory.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"

namespace fv {
namespace tools {
namespace {

Json::Value parsed(const std::string& text) {
  Json::Value v;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << errors;
  return v;
}

stores::TileRecord tile(uint32_t x, uint32_t y, double north) {
  stores::TileRecord t;
  t.tilename = std::to_string(y) + ".png";
  t.folderpath = "20270102_plan_1/AerialPhotograph/20/" + std::to_string(x);
  t.createdate = "20270102";
  t.syntesispalnname = "plan";
  t.zoomlevel = 20;
  t.tilecode_x = x;
  t.tilecode_y = y;
  t.startlatitude = north;
  t.startlongitude = 140.1;
  t.endlatitude = north - 0.001;
  t.endlongitude = 140.102;
  return t;
}

class MapGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_db.open(":memory:"));
    ASSERT_TRUE(m_maps.initialise());
    stores::TileSetBatch batch;
    batch.set_folder = "20270102_plan_1";
    batch.plan_name = "plan";
    batch.zoom_level = 20;
    // A grid of 3 x 2 from codes (5, 7), one cell left uncut; the second row's records
    // carry another footprint, as a later set of the same plan would.
    for (auto [x, y] :
         std::vector<std::pair<uint32_t, uint32_t>>{{5, 7}, {6, 7}, {7, 7}, {5, 8}, {7, 8}}) {
      batch.tiles.push_back(tile(x, y, y == 7 ? 36.066 : 36.5));
    }
    uint32_t map_no = 0;
    ASSERT_TRUE(m_maps.registerTileSet(batch, map_no));
    ASSERT_EQ(map_no, 1u);
  }
  stores::Database m_db;
  stores::SqliteMapCatalogue m_maps{m_db};
};

TEST_F(MapGrid, TheGridCountsFromTheFirstCodesAndEachTileKeepsItsRecordsFootprint) {
  const std::optional<std::string> json = tileGridJson(m_maps, 1, 20);
  ASSERT_TRUE(json);
  const Json::Value v = parsed(*json);
  EXPECT_EQ(v["base_x"].asInt(), 5);
  EXPECT_EQ(v["base_y"].asInt(), 7);
  EXPECT_EQ(v["columns"].asInt(), 3);
  EXPECT_EQ(v["rows"].asInt(), 2);
  EXPECT_EQ(v["zoom"].asInt(), 20);
  // Every registered tile, by its codes (not from 0), in row order; the gap is left out.
  std::vector<std::string> codes;
  for (const Json::Value& t : v["tiles"]) {
    codes.push_back(t["x"].asString() + "," + t["y"].asString());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"5,7", "6,7", "7,7", "5,8", "7,8"}));
  EXPECT_DOUBLE_EQ(v["tiles"][0]["start"][0].asDouble(), 36.066);
  EXPECT_DOUBLE_EQ(v["tiles"][0]["end"][1].asDouble(), 140.102);
  EXPECT_DOUBLE_EQ(v["tiles"][3]["start"][0].asDouble(), 36.5);
}

TEST_F(MapGrid, ALevelOrMapWithoutTilesHasNoGrid) {
  EXPECT_FALSE(tileGridJson(m_maps, 1, 21));
  EXPECT_FALSE(tileGridJson(m_maps, 2, 20));
}

// The list form of /tileset: the tiles whose codes lie within the grid's size counted
// from 0, in column order, read in one go beside the grid form.
TEST_F(MapGrid, TheTileSetListsTheGridsCodesFromZeroColumnByColumn) {
  stores::TileSetBatch batch;
  batch.set_folder = "20270102_other_1";
  batch.plan_name = "other";
  batch.zoom_level = 19;
  for (auto [x, y] : std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {0, 0}, {1, 0}, {0, 1}}) {
    stores::TileRecord t = tile(x, y, 36.0 + y);
    t.zoomlevel = 19;
    batch.tiles.push_back(t);
  }
  uint32_t map_no = 0;
  ASSERT_TRUE(m_maps.registerTileSet(batch, map_no));
  ASSERT_EQ(map_no, 2u);

  const std::optional<std::string> json = tileSetJson(m_maps, 2, 19);
  ASSERT_TRUE(json);
  const Json::Value v = parsed(*json);
  std::vector<std::string> codes;
  for (const Json::Value& t : v) codes.push_back(t["x"].asString() + "," + t["y"].asString());
  EXPECT_EQ(codes, (std::vector<std::string>{"0,0", "0,1", "1,0", "2,1"}));
  EXPECT_DOUBLE_EQ(v[1]["start"][0].asDouble(), 37.0);

  // Codes beyond the size counted from 0 are left out; a level without tiles has no list.
  EXPECT_EQ(tileSetJson(m_maps, 1, 20), std::optional<std::string>("[]"));
  EXPECT_FALSE(tileSetJson(m_maps, 2, 20));
}

TEST(TileGridReply, RefusesWhatIsNoMapAndCreatesNoDatabase) {
  const std::string missing = ::testing::TempDir() + "/web_data_no_such.sqlite";
  stores::CatalogueSettings settings;
  settings.database = missing;
  settings.existing_only = true;
  EXPECT_FALSE(stores::openMapCatalogue(settings));
  EXPECT_FALSE(stores::openPhotoCatalogue(settings));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(tileGridReply(nullptr, "1", "20").status, 404);
  EXPECT_EQ(tileGridReply(nullptr, "4294967296", "20").status, 400);
  EXPECT_EQ(photoLayerReply(nullptr).body, "{\"photos\":[],\"more\":false}");
}

stores::PhotoRecord photo(const std::string& file, double latitude, double altitude) {
  stores::PhotoRecord p;
  p.file_name = file;
  p.folder_path = "圃場調査";
  p.image_width = 1024;
  p.image_height = 1024;
  p.robot_identifier = "ドローン1号";
  p.latitude = latitude;
  p.longitude = 140.105;
  p.altitude = altitude;
  p.shooting_time = "2027-01-02 10:00:0" + file.substr(3, 1);
  p.shooting_plan_name = "圃場調査";
  return p;
}

TEST(PhotoLayer, EachPhotographWithTheLevelAndFootprintOfItsTileRequest) {
  stores::Database db;
  ASSERT_TRUE(db.open(":memory:"));
  stores::SqlitePhotoCatalogue photos(db);
  ASSERT_TRUE(photos.initialise());
  ASSERT_TRUE(photos.replaceFolder(
      "圃場調査", {photo("0001.jpg", 36.065, 80), photo("0002.jpg", 36.0654, 100),
                   photo("0003.jpg", 36.0658, 40), photo("0004.jpg", 36.0662, 120)}));
  std::string why;
  const Json::Value v = parsed(photoLayerJson(photos, 10, why));
  ASSERT_EQ(v["photos"].size(), 4u) << why;
  EXPECT_FALSE(v["more"].asBool());
  const Json::Value& first = v["photos"][0];
  EXPECT_EQ(first["file"].asString(), "0001.jpg");
  EXPECT_EQ(first["folder"].asString(), "圃場調査");
  EXPECT_EQ(first["plan"].asString(), "圃場調査");
  EXPECT_EQ(first["robot"].asString(), "ドローン1号");
  EXPECT_EQ(first["time"].asString(), "2027-01-02 10:00:01");
  EXPECT_EQ(first["robot_kind"].asInt(), 1);
  EXPECT_GE(first["plan_no"].asInt(), 1);
  // Zoom level by the default bands (70..89 is 20, 90..110 is 21, 30..49 is 18, none
  // above 110); the footprint is one second of arc each way from 56 m up, the camera's
  // point below.
  struct Case {
    Json::Value zoom;
    double half_latitude;
  };
  const std::vector<Case> cases = {
      {20, 1.0 / 3600}, {21, 1.0 / 3600}, {18, 0}, {Json::Value(Json::nullValue), 1.0 / 3600}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json::Value& p = v["photos"][static_cast<int>(i)];
    EXPECT_EQ(p["zoom"], cases[i].zoom) << i;
    const double latitude = p["position"][0].asDouble();
    EXPECT_NEAR(p["footprint"][0].asDouble() - latitude, cases[i].half_latitude, 1e-9) << i;
    EXPECT_NEAR(latitude - p["footprint"][2].asDouble(), cases[i].half_latitude, 1e-9) << i;
    EXPECT_NEAR(140.105 - p["footprint"][1].asDouble(), cases[i].half_latitude, 1e-9) << i;
  }

  const Json::Value cut = parsed(photoLayerJson(photos, 3, why));
  EXPECT_EQ(cut["photos"].size(), 3u);
  EXPECT_TRUE(cut["more"].asBool());
}

}  // namespace
}  // namespace tools
}  // namespace fv
