// The standard-map import on a temporary "c:/" root: a table of MBTiles and folder
// sources, good and bad, against one registered map, and the command line around it.
#include "tools/fvtiles/std_tile_import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "common/paths.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/store_settings.h"
#include "tests/support/temp_c_root.h"
#include "tools/fvtiles/fvtiles.h"

namespace fv {
namespace tools {
namespace {

namespace fs = std::filesystem;
using fvtest::TempCRoot;
using stores::Database;
using stores::MapCatalogue;
using stores::SqliteMapCatalogue;
using stores::TileRecord;
using stores::TileSetBatch;

// The set folder of map 1. registerMap puts it into the records and stdTile into the expected
// paths, so the two agree.
constexpr char kSet[] = "20240501_plan-a_1";

// A tile whose top half and bottom half differ, coloured after its codes, so a tile
// placed in the wrong cell or turned upside down shows.
std::string tilePng(int x, int y, int size = 256) {
  // OpenCV orders the channels blue, green, red: x is the blue value, y the green one, and red
  // tells the halves apart (200 above, 40 below). The codes must stay within 0 to 255 to survive
  // as channel values.
  cv::Mat image(size, size, CV_8UC3, cv::Scalar(x, y, 200));
  image(cv::Rect(0, size / 2, size, size - size / 2)).setTo(cv::Scalar(x, y, 40));
  std::vector<uint8_t> png;
  cv::imencode(".png", image, png);
  return std::string(png.begin(), png.end());
}

// The size is right and only the format is wrong, so the signature test is what turns these bytes
// down.
std::string jpegBytes() {
  std::vector<uint8_t> jpg;
  cv::imencode(".jpg", cv::Mat(256, 256, CV_8UC3, cv::Scalar(1, 2, 3)), jpg);
  return std::string(jpg.begin(), jpg.end());
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when the helper returns.
  std::ofstream(file, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, which never equals a tile's bytes, so the comparison in
// a test fails as it should.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The codes are signed 64-bit values so that a case can store impossible ones, such as column -1
// or row 1048576.
struct RawTile {
  int64_t zoom;
  int64_t column;
  int64_t row;  // as stored: counted from the south
  std::string data;
};

// Made with plain SQL, so the rows are the literal ones of the case.
void writeMbtilesFile(const fs::path& file, const std::vector<RawTile>& tiles,
                      const char* format = "png", bool with_tiles_table = true) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper; the test that called it is marked as failed but runs
  // on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string schema = "CREATE TABLE metadata (name TEXT, value TEXT);";
  // A null `format` leaves the metadata table without a format row, which is different from an
  // empty value.
  if (format != nullptr)
    schema += std::string("INSERT INTO metadata VALUES ('format', '") + format + "');";
  if (with_tiles_table) {
    schema +=
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
        " tile_data BLOB);";
  }
  ASSERT_EQ(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const RawTile& t : tiles) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, t.zoom);
    sqlite3_bind_int64(st, 2, t.column);
    sqlite3_bind_int64(st, 3, t.row);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. Parameter numbers start at 1,
    // unlike the column numbers of a result.
    sqlite3_bind_blob(st, 4, t.data.data(), static_cast<int>(t.data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// Map 1 ("plan-a"): tiles x 10..11, y 20..21 at zoom 20 in kSet, plus the tile (12, 20)
// of another set whose record names `odd_folder`.
void registerMap(MapCatalogue& catalogue, const std::string& odd_folder = "") {
  TileSetBatch batch;
  batch.set_folder = kSet;
  batch.plan_name = "plan-a";
  batch.zoom_level = 20;
  for (uint32_t y = 20; y <= 21; ++y) {
    for (uint32_t x = 10; x <= 11; ++x) {
      TileRecord t;
      // The file name carries only y; zoom and x are in the folder path. Tile (10, 20) is
      // therefore "20.png" in ".../AerialPhotograph/20/10".
      t.tilename = std::to_string(y) + ".png";
      t.folderpath = std::string(kSet) + "/AerialPhotograph/20/" + std::to_string(x);
      t.createdate = "20240501";
      t.syntesispalnname = "plan-a";
      t.zoomlevel = 20;
      t.tilecode_x = x;
      t.tilecode_y = y;
      batch.tiles.push_back(t);
    }
  }
  if (!odd_folder.empty()) {
    // A copy of tile (10, 20): name, zoom and y stay as they are, so only the column and the
    // folder set the odd record apart.
    TileRecord t = batch.tiles.front();
    t.tilecode_x = 12;
    t.folderpath = odd_folder;
    batch.tiles.push_back(t);
  }
  uint32_t map_no = 0;
  ASSERT_TRUE(catalogue.registerTileSet(batch, map_no).ok);
  // The cases name the map by the literal number 1, so they rely on this being the first
  // registration in a fresh catalogue.
  ASSERT_EQ(map_no, 1u);
}

// Spells out the expected path by hand instead of asking the code under test, so a wrong rewrite
// of the folder cannot hide.
std::string stdTile(const std::string& root, int x, int y) {
  return root + "/DBRelateData/MapData/Tile/" + kSet + "/std/20/" + std::to_string(x) + "/" +
         std::to_string(y) + ".png";
}

struct ImportCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // Makes the source below `dir` and returns its path as given to the import.
  std::function<std::string(const fs::path& dir)> make_source;
  uint32_t map_no;
  std::optional<uint32_t> zoom;
  const char* refused;  // the refusal text with "<src>" for the source; "" when accepted
  size_t placed;
  size_t outside;
  std::vector<std::string> skipped;
  std::vector<std::pair<int, int>> std_tiles;  // (x, y) placed, each holding tilePng(x, y)
};

// Uses one fixed file name, so it can be called once per folder; a second call would meet tables
// that already exist.
std::string mbtiles(const fs::path& dir, const std::vector<RawTile>& tiles) {
  writeMbtilesFile(dir / "src.mbtiles", tiles);
  return (dir / "src.mbtiles").string();
}

const std::vector<ImportCase>& importCases() {
  // At zoom 20 the XYZ row y is the MBTiles row 1048575 - y.
  static const std::vector<ImportCase> cases = {
      {"MbtilesRowsAreTurnedOver",
       [](const fs::path& d) {
         // 1048575 - 1048555 = 20 and 1048575 - 1048554 = 21, so the first two rows are tiles (10,
         // 20) and (11, 21). The zoom 19 row would also turn into y = 20, but its bytes are no
         // image, so reading that level would show up as a wrong count or an extra skipped line.
         return mbtiles(d, {{20, 10, 1048555, tilePng(10, 20)},
                            {20, 11, 1048554, tilePng(11, 21)},
                            // XYZ y 1048555: not a tile of the map.
                            {20, 10, 20, tilePng(99, 99)},
                            // Another zoom level is not read at all.
                            {19, 10, 524267, "not read"}});
       },
       1,
       std::nullopt,
       "",
       2,
       1,
       {},
       {{10, 20}, {11, 21}}},
      {"MbtilesBadTilesAreSkipped",
       [](const fs::path& d) {
         // The reader goes by column and then by stored row, not by insertion, so the expected
         // lines begin with column -1 and have 20/10/21 (row 1048554) before 20/10/20 (row
         // 1048555). The "broken" tile has 14 bytes, too few for the header test, so decoding has
         // to find it out. Row 1048576 is 2^20, the first one past the end.
         return mbtiles(d, {{20, -1, 5, tilePng(0, 0)},
                            {20, 10, 1048555, jpegBytes()},
                            {20, 10, 1048554, "\x89PNG\r\n\x1a\nbroken"},
                            {20, 11, 1048555, tilePng(11, 20, 128)},
                            {20, 11, 1048576, tilePng(11, 20)},
                            {20, 11, 1048554, tilePng(11, 21)}});
       },
       1,
       20u,
       "",
       1,
       0,
       {"zoom_level 20 tile_column -1 tile_row 5: tile codes out of range for the zoom level",
        "20/10/21: a PNG image that does not decode", "20/10/20: not a PNG image",
        "20/11/20: a PNG image of 128 x 128 pixels, not 256 x 256",
        "zoom_level 20 tile_column 11 tile_row 1048576: tile codes out of range for the zoom "
        "level"},
       {{11, 21}}},
      {"FolderTilesArePlacedAsTheyAre",
       [](const fs::path& d) {
         // Entries are visited by name: 10, 11, 13, notes.txt. That gives the order of the three
         // skipped lines, while 13/20 only raises the outside count. Map 1 keeps zoom 20 alone, so
         // the file below 19 must leave no trace in the report.
         const fs::path src = d / "tiles";
         writeBytes(src / "20/10/20.png", tilePng(10, 20));
         writeBytes(src / "20/11/21.png", tilePng(11, 21));
         writeBytes(src / "20/13/20.png", tilePng(13, 20));  // not a tile of the map
         writeBytes(src / "20/11/20.jpg", jpegBytes());
         writeBytes(src / "20/notes.txt", "notes");
         writeBytes(src / "20/10/21.png", tilePng(10, 21, 300));
         writeBytes(src / "19/10/20.png", "not read");
         return src.string();
       },
       1,
       std::nullopt,
       "",
       2,
       1,
       {"20/10/21.png: a PNG image of 300 x 300 pixels, not 256 x 256",
        "20/11/20.jpg: not a <y>.png tile", "20/notes.txt: not a tile column folder"},
       {{10, 20}, {11, 21}}},
      {"MissingSource",
       [](const fs::path& d) { return (d / "none.mbtiles").string(); },
       1,
       std::nullopt,
       "<src>: no such file or folder",
       0,
       0,
       {},
       {}},
      {"NotSqlite",
       [](const fs::path& d) {
         // Starts with the letters "SQLite" but not with a database header, so neither the file
         // name nor the first letters may be enough to accept it.
         writeBytes(d / "src.mbtiles", "SQLite? no, a text file long enough");
         return (d / "src.mbtiles").string();
       },
       1,
       std::nullopt,
       "<src>: not an SQLite file",
       0,
       0,
       {},
       {}},
      {"NoTilesTable",
       [](const fs::path& d) {
         // The metadata table is there and says png, which leaves the absent tiles table as the
         // only ground for refusal.
         writeMbtilesFile(d / "src.mbtiles", {}, "png", false);
         return (d / "src.mbtiles").string();
       },
       1,
       std::nullopt,
       "<src>: no tiles table (no such table: tiles)",
       0,
       0,
       {},
       {}},
      {"JpegFormat",
       [](const fs::path& d) {
         // The tile itself is a good PNG that map 1 keeps, so only the format row can be what
         // stops the import.
         writeMbtilesFile(d / "src.mbtiles", {{20, 10, 1048555, tilePng(10, 20)}}, "jpg");
         return (d / "src.mbtiles").string();
       },
       1,
       std::nullopt,
       "<src>: tiles of format jpg, not png",
       0,
       0,
       {},
       {}},
      {"MapNotRegistered",
       [](const fs::path& d) {
         // This source would be accepted for map 1; the number 9 alone makes the difference.
         return mbtiles(d, {{20, 10, 1048555, tilePng(10, 20)}});
       },
       9,
       std::nullopt,
       "map 9 is not registered",
       0,
       0,
       {},
       {}},
      {"ZoomNotKept",
       [](const fs::path& d) {
         // At zoom 19 the row 524267 becomes 524287 - 524267 = 20, a valid code. The refusal text
         // has no "<src>" because map and zoom are settled before the source is looked at.
         return mbtiles(d, {{19, 10, 524267, tilePng(10, 20)}});
       },
       1,
       19u,
       "map 1 keeps no tiles at zoom level 19",
       0,
       0,
       {},
       {}},
  };
  return cases;
}

// Every case gets its own temporary root and its own in-memory database with map 1 registered, so
// no case sees tiles placed by another.
class ImportTable : public ::testing::TestWithParam<ImportCase> {
 protected:
  void SetUp() override {
    // The order matters: the database has to be open before the catalogue sets itself up in it,
    // and the map is registered last.
    ASSERT_TRUE(m_db.open(":memory:").ok);
    ASSERT_TRUE(m_catalogue.initialise().ok);
    registerMap(m_catalogue);
  }
  TempCRoot m_root{"fv-fvtiles"};
  // Declared before the catalogue that is built on it: members are constructed in this order and
  // destroyed in reverse.
  Database m_db;
  SqliteMapCatalogue m_catalogue{m_db};
};

TEST_P(ImportTable, PlacesWhatTheMapKeepsAndSaysWhy) {
  const ImportCase& c = GetParam();
  const fs::path work = m_root.path() / "work";
  // Lies beside DBRelateData and not inside it, so the search for partial files at the end does
  // not walk through the sources.
  fs::create_directories(work);
  const std::string src = c.make_source(work);
  const StdTileReport report = importStdTiles(m_catalogue, c.map_no, c.zoom, src);

  std::string refused = c.refused;
  // The placeholder is 5 characters long. Texts without it, such as "map 9 is not registered", are
  // compared as they stand.
  if (const size_t at = refused.find("<src>"); at != std::string::npos) {
    refused.replace(at, 5, src);
  }
  // An empty text means the import was accepted. Accepted does not mean complete:
  // MbtilesBadTilesAreSkipped expects an ok status with five skipped tiles.
  EXPECT_EQ(report.status.ok, refused.empty());
  EXPECT_EQ(report.status.message, refused);
  EXPECT_EQ(report.placed, c.placed);
  EXPECT_EQ(report.outside, c.outside);
  EXPECT_EQ(report.skipped, c.skipped);
  // Whole files are compared, which works because the import copies the PNG bytes without encoding
  // them again.
  for (const auto& [x, y] : c.std_tiles) {
    EXPECT_EQ(readBytes(stdTile(m_root.path().string(), x, y)), tilePng(x, y)) << x << "/" << y;
  }
  // A refused import must not even create the std folder of the set.
  if (c.std_tiles.empty()) {
    EXPECT_FALSE(fs::exists(m_root.path() / "DBRelateData/MapData/Tile" / kSet / "std"));
  }
  // The aerial side is never touched, and no partial file is left behind.
  EXPECT_FALSE(fs::exists(m_root.path() / "DBRelateData/MapData/Tile" / kSet / "AerialPhotograph"));
  // The iterator throws when its folder is missing, so DBRelateData has to exist for the refused
  // cases too.
  for (const auto& entry : fs::recursive_directory_iterator(m_root.path() / "DBRelateData")) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const ImportCase& row, std::ostream* os) { *os << row.name; }

// Uses the row's name instead of an index, so a case can be picked by name in a test filter.
INSTANTIATE_TEST_SUITE_P(Sources, ImportTable, ::testing::ValuesIn(importCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The table compares bytes; this test decodes the placed file and looks at pixels, so it also
// shows that the tile can be read as an image and which way up it is.
TEST(StdTileImage, ThePlacedPixelsReadBackUpright) {
  TempCRoot root{"fv-fvtiles"};
  Database db;
  ASSERT_TRUE(db.open(":memory:").ok);
  SqliteMapCatalogue catalogue(db);
  ASSERT_TRUE(catalogue.initialise().ok);
  registerMap(catalogue);
  const fs::path src = root.path() / "src.mbtiles";
  writeMbtilesFile(src, {{20, 11, 1048555, tilePng(11, 20)}});
  ASSERT_EQ(importStdTiles(catalogue, 1, std::nullopt, src.string()).placed, 1u);
  const cv::Mat tile = cv::imread(stdTile(root.path().string(), 11, 20), cv::IMREAD_COLOR);
  ASSERT_EQ(tile.size(), cv::Size(256, 256));
  // Vec3b holds blue, green, red: 11 and 20 are the tile's codes, and 200 marks the upper half. A
  // tile turned upside down would have 40 here and 200 in the last row.
  EXPECT_EQ(tile.at<cv::Vec3b>(0, 0), cv::Vec3b(11, 20, 200));
  EXPECT_EQ(tile.at<cv::Vec3b>(255, 255), cv::Vec3b(11, 20, 40));
}

// Records whose rewritten folder would not be a standard-map folder below the tile root.
TEST(StdTileImport, RefusesFoldersThatLeaveTheStandardMapFolder) {
  // Three ways for a folder to be wrong: without the part to rewrite, climbing out with "..", and
  // passing through a link on disk. The texts show the rewritten folder except in the first case,
  // which is skipped before the rewrite.
  const struct {
    const char* folder;  // of the record of tile (12, 20)
    const char* skipped;
  } cases[] = {
      {"20240501_plan-a_2/other/20/12",
       "20/12/20.png: folder 20240501_plan-a_2/other/20/12 has no AerialPhotograph part"},
      {"../../../AerialPhotograph/20/12",
       "20/12/20.png: folder ../../../std/20/12 leads outside the tile root"},
      {"20240501_plan-a_3/AerialPhotograph/20/12",
       "20/12/20.png: folder 20240501_plan-a_3/std/20/12 leads outside the tile root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempCRoot root{"fv-fvtiles"};
    // The third set's "std" folder is a link to a folder outside the root.
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Made for every case, though only the third record leads through it.
    const fs::path set3 = root.path() / "DBRelateData/MapData/Tile/20240501_plan-a_3";
    fs::create_directories(set3);
    // By its text the third folder is an ordinary one below the tile root; only resolving the link
    // shows that it ends in `elsewhere`.
    fs::create_directory_symlink(elsewhere, set3 / "std");
    Database db;
    ASSERT_TRUE(db.open(":memory:").ok);
    SqliteMapCatalogue catalogue(db);
    ASSERT_TRUE(catalogue.initialise().ok);
    registerMap(catalogue, c.folder);
    const fs::path src = root.path() / "tiles";
    // The single tile of the source belongs to the odd record, so nothing at all may be placed.
    writeBytes(src / "20/12/20.png", tilePng(12, 20));

    const StdTileReport report = importStdTiles(catalogue, 1, std::nullopt, src.string());
    // A skipped tile does not refuse the import, so the status stays ok although nothing was
    // placed.
    EXPECT_TRUE(report.status.ok);
    EXPECT_EQ(report.placed, 0u);
    EXPECT_EQ(report.skipped, std::vector<std::string>{c.skipped});
    // Catches a folder "20/12" made through the link before the refusal, which the placed count
    // would not show.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Three steps up from DBRelateData/MapData/Tile is the root itself, so the second case would
    // have made its std folder here.
    EXPECT_FALSE(fs::exists(root.path() / "std"));
  }
}

// The store keeps a Japanese set's folder in UTF-8, as it is named on disk: its standard
// tile goes beside it under the same characters.
TEST(StdTileImport, PlacesTheTileOfAJapaneseSetBesideIt) {
  TempCRoot root{"fv-fvtiles"};
  Database db;
  ASSERT_TRUE(db.open(":memory:").ok);
  SqliteMapCatalogue catalogue(db);
  ASSERT_TRUE(catalogue.initialise().ok);
  // In Shift_JIS the character ソ ends in the byte of a backslash, so this name is sensitive to a
  // wrong code page in a way that plain ASCII names are not.
  registerMap(catalogue, "20240105_圃場調査ソ_1/AerialPhotograph/20/12");
  const fs::path src = root.path() / "tiles";
  writeBytes(src / "20/12/20.png", tilePng(12, 20));

  const StdTileReport report = importStdTiles(catalogue, 1, std::nullopt, src.string());
  EXPECT_TRUE(report.status.ok) << report.status.message;
  EXPECT_EQ(report.skipped, std::vector<std::string>{});
  EXPECT_EQ(report.placed, 1u);
  EXPECT_EQ(
      readBytes(root.path() / "DBRelateData/MapData/Tile/20240105_圃場調査ソ_1/std/20/12/20.png"),
      tilePng(12, 20));
}

// The command line: configuration, the summary line and the exit status.
TEST(FvtilesCommand, ImportsThroughTheStoresDatabase) {
  TempCRoot root{"fv-fvtiles"};
  {
    // The block ends the life of this Database before runFvtiles works with the same file.
    Database db;
    bool created = false;
    // The first case gives the command only the root, so the command has to arrive at this same
    // database by its default setting.
    ASSERT_TRUE(stores::openStoreDatabase(db, kMapDataDatabase, created).ok);
    SqliteMapCatalogue catalogue(db);
    ASSERT_TRUE(catalogue.initialise().ok);
    registerMap(catalogue);
  }
  const fs::path src = root.path() / "src.mbtiles";
  // One good tile and one JPEG under a .png-format file: the import places the first and still
  // ends with kTilesFailed because of the second.
  writeMbtilesFile(src, {{20, 10, 1048555, tilePng(10, 20)}, {20, 11, 1048555, jpegBytes()}});
  const std::string c_root = "system.c_root: " + root.path().string();

  // Bad use covers what the words alone show to be wrong: a zoom of 17, below the lowest level 18,
  // and a map number that is no number. Map 2 and the missing database are well-formed requests
  // that fail later, so they end with kTilesFailed. Only the first case reaches the summary line.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;
  } cases[] = {
      {{"-o", c_root, "import", "1", src.string(), "--zoom", "20"},
       kTilesFailed,
       "skipped 20/11/20: not a PNG image\n"
       "map = 1,source = mbtiles,zoom = 20,placed = 1,outside = 0,skipped = 1\n"},
      {{"-o", c_root, "import", "1", src.string(), "--zoom", "17"}, kTilesBadUse, ""},
      {{"-o", c_root, "import", "one", src.string()}, kTilesBadUse, ""},
      {{"-o", c_root, "import", "2", src.string()}, kTilesFailed, ""},
      {{"-o", c_root, "-o", "MapDataStore0.conf.default.database: c:/none.sqlite", "import", "1",
        src.string()},
       kTilesFailed,
       ""},
  };
  for (const auto& c : cases) {
    // The fourth word is the map number in the first four cases and the database setting in the
    // last.
    SCOPED_TRACE(c.args[3]);
    std::ostringstream out, err;
    EXPECT_EQ(runFvtiles(c.args, out, err), c.code);
    EXPECT_EQ(out.str(), c.out);
  }
  // A database that is not there must be reported and not created as an empty one;
  // "c:/none.sqlite" would be this file.
  EXPECT_FALSE(fs::exists(root.path() / "none.sqlite"));

  // The old file has to go first, as the CREATE TABLE statements would fail on its existing
  // tables.
  fs::remove(src);
  writeMbtilesFile(src, {{20, 10, 1048555, tilePng(10, 20)}, {20, 11, 1048554, tilePng(11, 21)}});
  // The settings may follow the command's words.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", c_root, "import", "1", src.string()},
        {"import", "1", "-o", c_root, src.string(), "--zoom", "20"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::ostringstream out, err;
    // The second round imports over the tiles of the first and again reports 2 placed: a tile that
    // is replaced counts as placed.
    EXPECT_EQ(runFvtiles(args, out, err), kTilesPlaced);
    EXPECT_EQ(out.str(), "map = 1,source = mbtiles,zoom = 20,placed = 2,outside = 0,skipped = 0\n");
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace tools
}  // namespace fv
