// The file work of a request: "resize.jpg", the tile-set folders, the PNG tiles and
// the metadata file byte for byte, the preview drawing, and the size, offset and
// code limits.
#include "parqueta/logic/tile_cutter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text/sjis.h"
#include "parqueta/test/tile_test_support.h"

namespace fv {
namespace parqueta {
namespace {

namespace fs = std::filesystem;
using parqueta::Footprint;
using parqueta::TileCutter;

// Shared ground of the cutter tests: a record, a parameter set and a date that one cutter keeps
// consulting. Tests change m_params, m_photo or m_date between two cuts of the same cutter and
// expect the next cut to follow, so these members must outlive the cutter, which each test creates
// in its own body.
class CutterTest : public test::TempRootTest {
 protected:
  // The base class goes first because it prepares the temporary root that the later file work
  // uses. The position and plan name set here are also spelled out in tileBlock, so changing one
  // means changing the other.
  void SetUp() override {
    TempRootTest::SetUp();
    m_photo.folder_path = "2024/f1";
    m_photo.file_name = "IMG_0001.jpg";
    m_photo.shooting_plan_name = "plan1";
    m_photo.latitude = 35.5;
    m_photo.longitude = 139.25;
    m_photo.altitude = 100;
  }

  // Writes "resize.jpg" of the given size directly, as the scaling would.
  void writeResize(int w, int h) { ASSERT_TRUE(cv::imwrite("resize.jpg", pattern(w, h))); }

  // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value. If it fails, the footprint is still returned and the test goes on, already marked as
  // failed.
  Footprint footprintOf(const fv::AdditionalDataRecord& p) {
    Footprint fp;
    EXPECT_TRUE(parqueta::footprint(p.latitude, p.longitude, p.altitude, m_params.view_angle, fp));
    return fp;
  }

  // The zoom level 18 passed here comes back twice in the output: as the folder below
  // "AerialPhotograph" and as "zoomlevel" in each metadata member.
  bool cut(TileCutter& cutter) {
    return test::logged(cutter.cutTiles(m_photo, 18, footprintOf(m_photo)));
  }

  parqueta::TileGenerationParams m_params;
  fv::AdditionalDataRecord m_photo;
  std::string m_date = "20240105";
  // The lambda captures the fixture and not the string, so assigning m_date between two cuts moves
  // the same cutter to another day.
  parqueta::DateSource date() {
    return [this] { return m_date; };
  }
};

// One tile's member as the styled writer lays it out, written out by hand.
std::string tileBlock(int key, uint32_t x, uint32_t y, bool last) {
  // The corners lie 1/3600 degree either side of the record's 35.5 and 139.25. Start is the
  // north-west corner, so its latitude is the larger one. They belong to the whole photograph and
  // are therefore the same in each tile's member. The codes end in ".0" because they are stored as
  // doubles, and the member names are in alphabetical order because Json::Value keeps them sorted.
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  return "   \"" + std::to_string(key) +
         "\" : {\n"
         "      \"createdate\" : \"20240105\",\n"
         "      \"endlatitude\" : 35.499722222222225,\n"
         "      \"endlongitude\" : 139.25027777777777,\n"
         "      \"folderpath\" : \"20240105_plan1_1/AerialPhotograph/18/" +
         xs +
         "\",\n"
         "      \"startlatitude\" : 35.500277777777775,\n"
         "      \"startlongitude\" : 139.24972222222223,\n"
         "      \"syntesispalnname\" : \"plan1\",\n"
         "      \"tilecode_x\" : " +
         xs +
         ".0,\n"
         "      \"tilecode_y\" : " +
         ys +
         ".0,\n"
         "      \"tilename\" : \"" +
         ys +
         ".png\",\n"
         "      \"zoomlevel\" : 18.0\n"
         "   }" +
         (last ? "\n" : ",\n");
}

// Runs the normal order, scaling and then cutting, and compares the output with text written by
// hand. Full cells alone become tiles: 1000 pixels hold 3 columns of 256 and leave 232, 700 hold 2
// rows and leave 188, so 6 tiles are expected.
TEST_F(CutterTest, ThreeByTwoGridWritesTilesAndTheMetadataByteForByte) {
  writePhoto("2024/f1", "IMG_0001.jpg", 1000, 700);
  // The start codes are added to the column and row. With 100 and 200 the last of the 3 x 2 tiles
  // gets 100 + 2 = 102 and 200 + 1 = 201, and a swap of x and y would show.
  m_params.tile_x_coord_start = 100;
  m_params.tile_y_coord_start = 200;
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(test::logged(cutter.scalePhotograph(m_photo)));
  ASSERT_TRUE(cut(cutter));
  EXPECT_EQ(cap.text(), "");

  // Keys count from 1 along a row before going to the next one. The text ends in two newlines: one
  // belongs to the styled text itself, the second is added when the file is written.
  const std::string expected = "{\n" + tileBlock(1, 100, 200, false) +
                               tileBlock(2, 101, 200, false) + tileBlock(3, 102, 200, false) +
                               tileBlock(4, 100, 201, false) + tileBlock(5, 101, 201, false) +
                               tileBlock(6, 102, 201, true) + "}\n\n";
  EXPECT_EQ(readFile(metadataFile()), expected);
  // The sequence is the key the next tile would take, so it stands at 7 after six tiles.
  EXPECT_EQ(cutter.sequence(), 7);
  // The set is reported under its "c:/" name, while the files themselves are looked up below the
  // temporary root.
  EXPECT_EQ(cutter.lastTileSetFolder(),
            "c:/DBRelateData/MapData/Tile/20240105_plan1_1/AerialPhotograph/18");

  // Each tile is the cell of "resize.jpg", pixel for pixel.
  const cv::Mat resized = cv::imread("resize.jpg", cv::IMREAD_COLOR);
  const fs::path set = tileRoot() / "20240105_plan1_1/AerialPhotograph/18";
  // The column code names the folder and the row code the file. The pixel position follows from
  // the codes without their start values: "102/201.png" is column 2, row 1, so it begins at (512,
  // 256).
  const struct {
    const char* file;
    int x, y;
  } tiles[] = {{"100/200.png", 0, 0},   {"101/200.png", 256, 0},   {"102/200.png", 512, 0},
               {"100/201.png", 0, 256}, {"101/201.png", 256, 256}, {"102/201.png", 512, 256}};
  for (const auto& t : tiles) {
    const cv::Mat tile = cv::imread((set / t.file).string(), cv::IMREAD_COLOR);
    ASSERT_EQ(tile.size(), cv::Size(256, 256)) << t.file;
    // The infinity norm is the largest difference in any channel of any pixel, so 0 means
    // identical. This can be demanded because PNG is lossless and both sides come from decoding
    // the same JPEG.
    EXPECT_EQ(cv::norm(tile, resized(cv::Rect(t.x, t.y, 256, 256)), cv::NORM_INF), 0) << t.file;
  }
  // Counting the regular files catches a seventh tile or a leftover file, which the loop over the
  // six expected names would miss.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(set)) files += e.is_regular_file();
  EXPECT_EQ(files, 6u);
}

// Tiles encoded while the photograph is still being decoded must be the cells of the
// finished "resize.jpg" (strip joints included), and must not be used once the file on
// disk is no longer the one just written.
struct EarlyTileCase {
  // The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores. That is why 0.5 is spelled "0_5".
  const char* name;
  int photo_w, photo_h;
  float factor;
  bool replace_resize;  // another image of the same size written as "resize.jpg" before the cut
  int cuts;             // cuts of the one scaled photograph
};

// At factor 1 the 1500 x 1100 image holds 5 x 4 cells, since 5 * 256 = 1280 and 4 * 256 = 1024. At
// 0.5 the photograph becomes 1000 x 700 and holds 3 x 2. Both sizes have several rows, so tiles
// are taken from well down the image and not just from its top.
const EarlyTileCase kEarlyTiles[] = {
    {"factor_1", 1500, 1100, 1.0f, false, 1},
    {"factor_0_5", 2000, 1400, 0.5f, false, 1},
    {"resize_jpg_replaced", 1500, 1100, 1.0f, true, 1},
    {"cut_twice", 1500, 1100, 1.0f, false, 2},
};

// CutterTest already derives from the GoogleTest base class, so the parameter is added through
// WithParamInterface. TestWithParam would bring in a second copy of that base.
class EarlyTileTest : public CutterTest, public ::testing::WithParamInterface<EarlyTileCase> {};

// Scales once, optionally swaps the file on disk, then cuts as often as the row says. The
// reference is read from "resize.jpg" after the swap, so a tile kept from the scaling that no
// longer fits the file shows up as a pixel difference.
TEST_P(EarlyTileTest, EveryTileIsItsCellOfResizeJpg) {
  const EarlyTileCase& c = GetParam();
  // Noise makes the chroma at a strip joint differ from a strip decoded alone.
  cv::Mat photo = pattern(c.photo_w, c.photo_h);
  // The fixed seed gives the same noise on every run. The upper bound is exclusive, so each
  // channel gains 0 to 63, and the addition below saturates at 255 instead of wrapping.
  cv::Mat noise(photo.size(), CV_8UC3);
  cv::RNG(11).fill(noise, cv::RNG::UNIFORM, 0, 64);
  photo += noise;
  const fs::path folder = m_root.path() / "DBRelateData/RobotData/Picture/2024/f1";
  fs::create_directories(folder);
  ASSERT_TRUE(cv::imwrite((folder / "IMG_0001.jpg").string(), photo));
  m_params.image_resize = c.factor;
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(test::logged(cutter.scalePhotograph(m_photo)));
  // Flipping around both axes keeps the size, so a check of the dimensions alone could not notice
  // that the file was replaced.
  if (c.replace_resize) {
    cv::Mat flipped;
    cv::flip(cv::imread("resize.jpg", cv::IMREAD_COLOR), flipped, -1);
    ASSERT_TRUE(cv::imwrite("resize.jpg", flipped));
  }
  const cv::Mat resized = cv::imread("resize.jpg", cv::IMREAD_COLOR);
  // The scaled size is the product cut down to an integer. Asserting it here keeps the cell
  // rectangles below inside the image.
  ASSERT_EQ(resized.size(), cv::Size(static_cast<int>(c.photo_w * c.factor),
                                     static_cast<int>(c.photo_h * c.factor)));
  // A second cut of the same scaled photograph makes the set numbered 2, and its tiles must be as
  // correct as those of the first.
  for (int cut_no = 1; cut_no <= c.cuts; ++cut_no) {
    ASSERT_TRUE(cut(cutter));
    const fs::path set =
        tileRoot() / ("20240105_plan1_" + std::to_string(cut_no)) / "AerialPhotograph/18";
    int tiles = 0;
    // The comparison is strict, like the cutter's own grid: a cell that would end exactly on the
    // image's edge is not cut. In 1100 rows the last cell starts at 768, because 768 + 256 = 1024
    // is below 1100 and 1024 + 256 is not.
    for (int y = 0; y + 256 < resized.rows; y += 256) {
      for (int x = 0; x + 256 < resized.cols; x += 256, ++tiles) {
        const fs::path file = set / std::to_string(x / 256) / (std::to_string(y / 256) + ".png");
        const cv::Mat tile = cv::imread(file.string(), cv::IMREAD_COLOR);
        ASSERT_EQ(tile.size(), cv::Size(256, 256)) << file;
        EXPECT_EQ(cv::norm(tile, resized(cv::Rect(x, y, 256, 256)), cv::NORM_INF), 0) << file;
      }
    }
    // Fixed counts keep the loops from passing without comparing anything: 5 x 4 = 20 tiles at
    // factor 1 and 3 x 2 = 6 at 0.5.
    EXPECT_EQ(tiles, c.factor == 1.0f ? 20 : 6);
  }
  EXPECT_EQ(cap.text(), "");
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const EarlyTileCase& row, std::ostream* os) { *os << row.name; }

// The generator names each instance after its row instead of its index, so a single case can be
// chosen with a test filter.
INSTANTIATE_TEST_SUITE_P(Rows, EarlyTileTest, ::testing::ValuesIn(kEarlyTiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Metadata keys are strings and sort byte by byte, so "10" stands between "1" and "2". The file's
// order therefore differs from the cutting order once there are ten tiles.
TEST_F(CutterTest, MoreThanNineTilesAreWrittenInKeyByteOrder) {
  writeResize(1300, 700);  // 5 x 2
  TileCutter cutter(m_params, date());
  ASSERT_TRUE(cut(cutter));
  const std::string text = readFile(metadataFile());
  // The newline, the indentation and the closing quote belong to the search text. Without them the
  // search for member 1 could stop at "10" or at a value inside another member.
  const size_t k1 = text.find("\n   \"1\" : {"), k10 = text.find("\n   \"10\" : {"),
               k2 = text.find("\n   \"2\" : {"), k9 = text.find("\n   \"9\" : {");
  ASSERT_NE(k10, std::string::npos);
  EXPECT_LT(k1, k10);
  EXPECT_LT(k10, k2);
  EXPECT_LT(k2, k9);
  // Member 10 is the last tile cut: row 1, column 4.
  const Json::Value& tenth = cutter.metadata().document()["10"];
  EXPECT_EQ(tenth["tilecode_x"].asDouble(), 4);
  EXPECT_EQ(tenth["tilecode_y"].asDouble(), 1);
}

// The last character is U+FF5E, which code page 932 has at a place where other Shift_JIS tables
// give U+301C. A conversion with another table would change the name between the record and the
// folder.
TEST_F(CutterTest, JapanesePlanNameIsUtf8OnDiskAndUnescapedInTheFile) {
  const std::string plan_utf8 = "\xe8\xa8\x88\xe7\x94\xbb\xef\xbd\x9e";  // 計画～
  m_photo.shooting_plan_name = fv::strUTF8toSjis(plan_utf8).value();
  // 600 x 300 holds two cells side by side, 2 * 256 = 512 being below 600, and one row. The tiles
  // get the codes 0 and 1 in x and 0 in y.
  writeResize(600, 300);
  TileCutter cutter(m_params, date());
  ASSERT_TRUE(cut(cutter));
  EXPECT_TRUE(
      fs::is_directory(tileRoot() / ("20240105_" + plan_utf8 + "_1/AerialPhotograph/18/0")));
  const std::string text = readFile(metadataFile());
  EXPECT_NE(text.find("\"syntesispalnname\" : \"" + plan_utf8 + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"folderpath\" : \"20240105_" + plan_utf8 + "_1/AerialPhotograph/18/1\""),
            std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
}

TEST(StyledJsonTextTest, RestoresUtf8ButKeepsRealEscapes) {
  Json::Value d;
  // The value mixes what must stay escaped (a quote, a backslash, a control character) with a
  // three-byte character and a four-byte one, which JSON escapes write as a surrogate pair. The
  // tail is a real backslash followed by "u0041"; it must keep its doubled backslash and not turn
  // into the letter A.
  d["a"] = "q\"b\\c\x01 \xe2\x91\xa0 \xf0\x9f\x98\x80 \\u0041";
  EXPECT_EQ(parqueta::styledJsonText(d),
            "{\n   \"a\" : \"q\\\"b\\\\c\\u0001 \xe2\x91\xa0 \xf0\x9f\x98\x80 \\\\u0041\"\n}\n");
  EXPECT_EQ(parqueta::styledJsonText(Json::Value()), "null\n");
}

// A set's number starts from the folders already present whose names begin with date, plan and
// underscore, plus one. The prefix takes in longer plan names too, and a new date begins again at
// 1.
TEST_F(CutterTest, SetsOfOnePlanOnOneDayAreNumberedAndPrefixPlansCount) {
  writeResize(600, 300);
  TileCutter cutter(m_params, date());
  ASSERT_TRUE(cut(cutter));
  ASSERT_TRUE(cut(cutter));
  EXPECT_TRUE(fs::is_directory(tileRoot() / "20240105_plan1_1"));
  EXPECT_TRUE(fs::is_directory(tileRoot() / "20240105_plan1_2"));

  // For "a_b" nothing matches yet, so it gets 1. Its folder then counts for plan "a", whose first
  // set becomes 2.
  m_photo.shooting_plan_name = "a_b";
  ASSERT_TRUE(cut(cutter));
  m_photo.shooting_plan_name = "a";  // "20240105_a_" matches "20240105_a_b_1" too
  ASSERT_TRUE(cut(cutter));
  EXPECT_TRUE(fs::is_directory(tileRoot() / "20240105_a_b_1"));
  EXPECT_TRUE(fs::is_directory(tileRoot() / "20240105_a_2"));

  m_date = "20240106";
  m_photo.shooting_plan_name = "plan1";
  ASSERT_TRUE(cut(cutter));
  EXPECT_TRUE(fs::is_directory(tileRoot() / "20240106_plan1_1"));
}

TEST_F(CutterTest, ADeletedSetDoesNotSendTheNextIntoALaterOne) {
  writeResize(600, 300);
  TileCutter cutter(m_params, date());
  ASSERT_TRUE(cut(cutter));
  ASSERT_TRUE(cut(cutter));
  // The tile's bytes are kept so that the test can prove the surviving set was not overwritten by
  // the next cut.
  const fs::path second = tileRoot() / "20240105_plan1_2/AerialPhotograph/18/0/0.png";
  const std::string before = readFile(second);
  fs::remove_all(tileRoot() / "20240105_plan1_1");
  // The temporary stream is destroyed at the end of the statement, so the file is complete and
  // closed before the cut looks for a number.
  std::ofstream(tileRoot() / "20240105_plan1_3") << "a file takes its number too";

  ASSERT_TRUE(cut(cutter));  // one entry matches: n = 2, taken, and 3 is a file
  EXPECT_EQ(cutter.lastTileSetFolder(),
            "c:/DBRelateData/MapData/Tile/20240105_plan1_4/AerialPhotograph/18");
  EXPECT_TRUE(fs::exists(tileRoot() / "20240105_plan1_4/AerialPhotograph/18/0/0.png"));
  EXPECT_EQ(readFile(second), before);
  // The 2 x 1 grid left two tiles in this set. A third file would mean that the new set had been
  // written into the old one.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(tileRoot() / "20240105_plan1_2")) {
    files += e.is_regular_file();
  }
  EXPECT_EQ(files, 2u);
}

// A tile cut short (here by the file-size limit, as by a full disk) fails the cut before
// its metadata is written, and the set goes. Its line names the set by the plan's
// characters.
TEST_F(CutterTest, ATileNotWrittenCompletelyFailsTheCut) {
  // The image is written before the limit is lowered, because the limit would apply to this file
  // as well.
  writeResize(600, 300);
  // The second plan's code page form ends in the byte 0x5C, the same byte as a backslash. The
  // expected line must still show the character in UTF-8 and name the folder as it was on disk.
  const struct {
    std::string plan_cp932;
    std::string set;
  } plans[] = {{"plan1", "20240105_plan1_1"}, {fv::strUTF8toSjis("表").value(), "20240105_表_1"}};
  for (const auto& p : plans) {
    SCOPED_TRACE(p.set);
    m_photo.shooting_plan_name = p.plan_cp932;
    TileCutter cutter(m_params, date());
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that is what the cutter has to
    // notice.
    const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    // Starting from a copy keeps the hard limit as it was, so the soft limit can be raised back
    // afterwards without special rights.
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fv::ScopedLogCapture cap;
    // The limit and the signal handler belong to the whole process. The result is kept in a
    // variable so that both are restored before anything is checked.
    const bool cut_ok = cut(cutter);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(cut_ok);
    EXPECT_EQ(cap.text(),
              "[error]Tile create error->tile file write error!! = "
              "c:/DBRelateData/MapData/Tile/" +
                  p.set + "/AerialPhotograph/18/0/0.png\n");
    EXPECT_FALSE(fs::exists(tileRoot() / p.set));
    EXPECT_EQ(readFile(metadataFile()), "") << "prepared, never written";
  }
}

// The date is asked for more than once during a cut. The first answer goes into the set's name, a
// later one into "createdate", so a cut that runs over midnight gives 20240105 in the folder and
// 20240106 in the record.
TEST_F(CutterTest, RecordsTakeTheirOwnDateAcrossMidnight) {
  writeResize(600, 300);
  int calls = 0;
  TileCutter cutter(m_params, [&calls] { return ++calls == 1 ? "20240105" : "20240106"; });
  ASSERT_TRUE(cut(cutter));
  const Json::Value& d = cutter.metadata().document();
  EXPECT_EQ(d["1"]["folderpath"].asString(), "20240105_plan1_1/AerialPhotograph/18/0");
  EXPECT_EQ(d["1"]["createdate"].asString(), "20240106");
}

// The fields ow and oh are the grid's offsets in pixels. The line is the whole expected log, empty
// for a cut that succeeds, and tiles is the number of metadata members.
struct SizeCase {
  const char* name;
  int w, h, ow, oh;
  bool ok;
  std::string line;
  size_t tiles;
};

// The rows stand on both sides of each limit. A cell needs more than 256 pixels, so 257 gives one
// tile. 4000 x 3000 is the largest size accepted and gives 15 x 11 cells, 3840 by 2816 pixels. An
// offset is refused when offset + 256 exceeds the side: 257 + 256 = 513 is over 512, 45 + 256 =
// 301 is over 300. At 256 the sum equals 512, which passes but leaves no full cell.
const SizeCase kSizes[] = {
    {"256x300_small", 256, 300, 0, 0, false,
     "[error]Tile create error->can not make tiles because the image size is small = 256, 300\n",
     0},
    {"300x256_small", 300, 256, 0, 0, false,
     "[error]Tile create error->can not make tiles because the image size is small = 300, 256\n",
     0},
    {"257x257_one_tile", 257, 257, 0, 0, true, "", 1},
    {"4001x3000_sizeover", 4001, 3000, 0, 0, false,
     "[error]Tile create error->resize.jpg is sizeover!!\n", 0},
    {"4000x3001_sizeover", 4000, 3001, 0, 0, false,
     "[error]Tile create error->resize.jpg is sizeover!!\n", 0},
    {"4000x3000_cut", 4000, 3000, 0, 0, true, "", 15 * 11},
    {"offset_256_at_512_passes_and_cuts_nothing", 512, 300, 256, 0, true, "", 0},
    {"offset_257_at_512_large", 512, 300, 257, 0, false,
     "[error]Tile create error->can not make tiles because large offset = 257, 0\n", 0},
    {"offset_height_large", 600, 300, 0, 45, false,
     "[error]Tile create error->can not make tiles because large offset = 0, 45\n", 0},
    {"negative_offset", 600, 300, -1, 0, false,
     "[error]Tile create error->can not make tiles because large offset = -1, 0\n", 0},
};

class CutterSizeTest : public CutterTest, public ::testing::WithParamInterface<SizeCase> {};

// The offsets are set before the cutter runs, and the log is compared as a whole, so an extra line
// fails the row as much as a missing one.
TEST_P(CutterSizeTest, RefusesOrCuts) {
  const SizeCase& c = GetParam();
  writeResize(c.w, c.h);
  m_params.offset_width = c.ow;
  m_params.offset_height = c.oh;
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  EXPECT_EQ(cut(cutter), c.ok);
  EXPECT_EQ(cap.text(), c.line);
  // The size of a null document is 0, so this check also holds for the refused rows, where no
  // member was ever added.
  EXPECT_EQ(cutter.metadata().document().size(), c.tiles);
  if (!c.ok) {
    EXPECT_FALSE(fs::exists(tileRoot())) << "refused before any folder is made";
  }
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, CutterSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// The document lives in the cutter from one cut to the next. It starts as null and becomes an
// object with the first tile; later cuts empty it but leave it an object, hence "null" before any
// set and "{}" after one.
TEST_F(CutterTest, EmptyGridWritesNullFirstAndAnEmptyObjectAfterASet) {
  // 256 + 256 = 512 is not over the width, so the cut is accepted, but no cell ends before the
  // edge and the grid is empty.
  m_params.offset_width = 256;
  writeResize(512, 300);
  TileCutter cutter(m_params, date());
  ASSERT_TRUE(cut(cutter));
  EXPECT_EQ(readFile(metadataFile()), "null\n\n");
  m_params.offset_width = 0;
  ASSERT_TRUE(cut(cutter));
  m_params.offset_width = 256;
  ASSERT_TRUE(cut(cutter));
  EXPECT_EQ(readFile(metadataFile()), "{}\n\n");
}

// One cutter goes through two failing cuts and then a good one, to show that a failure leaves
// neither a folder nor a used number behind.
TEST_F(CutterTest, CodesRunningOverFailTheCutAndRemoveItsSet) {
  writeResize(1000, 700);
  // The start is two below 2^32. With two rows the codes would run to 4294967295, and a run that
  // reaches the top of the 32-bit range is refused.
  m_params.tile_y_coord_start = 4294967294u;
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(), "[error]Tile create error->tile Y coord is over!!\n");
  EXPECT_FALSE(fs::exists(tileRoot() / "20240105_plan1_1"));
  EXPECT_EQ(readFile(metadataFile()), "") << "prepared, not written";

  cap.clear();
  m_params.tile_y_coord_start = 0;
  // The y start goes back to 0 first so that the x check alone can fail. With three columns the
  // third code would pass the 32-bit range.
  m_params.tile_x_coord_start = 4294967294u;
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(), "[error]Tile create error->tile X coord is over!!\n");
  EXPECT_FALSE(fs::exists(tileRoot() / "20240105_plan1_1"));

  // The failed sets took no number.
  m_params.tile_x_coord_start = 0;
  ASSERT_TRUE(cut(cutter));
  // "2/1.png" is the last tile of the 3 x 2 grid, so the whole set was cut, and under number 1.
  EXPECT_TRUE(fs::exists(tileRoot() / "20240105_plan1_1/AerialPhotograph/18/2/1.png"));
  EXPECT_FALSE(fs::exists(tileRoot() / "20240105_plan1_2"));
}

// The damage adds up from step to step and is not repaired, so each expected line also fixes the
// order of the checks: first "resize.jpg", then the set's folder, then the metadata file.
TEST_F(CutterTest, FolderAndFileFailuresWriteTheirLines) {
  writeResize(600, 300);
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  {
    // An empty date leaves nothing to name the set with. The default footprint is enough here
    // because the cut fails before any metadata is filled in.
    TileCutter no_date(m_params, [] { return std::string(); });
    EXPECT_FALSE(test::logged(no_date.cutTiles(m_photo, 18, Footprint())));
  }
  EXPECT_EQ(cap.text(), "[error]Tile create error->tile folder create error!!\n");

  cap.clear();
  // A directory that holds another one stands where the metadata file belongs, so a plain delete
  // of that name fails.
  fs::create_directories(m_root.path() / "workspace/tmp/MapData.Json/locked");  // cannot be deleted
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(),
            "[error]Failed to delete the jsonfile!!\n"
            "[error]Tile create error->Json file create error!!\n");

  cap.clear();
  // With the parent folder gone the tmp folder cannot be made either, which gives a different
  // first line but the same final one.
  fs::remove_all(m_root.path() / "workspace");
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(),
            "[error]Failed to create tmp folder!!\n"
            "[error]Tile create error->Json file create error!!\n");

  cap.clear();
  // The workspace is still missing at this point, yet the tile folder's line is the one written:
  // the set's folder comes before the metadata file.
  fs::remove_all(m_root.path() / "DBRelateData/MapData");
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(), "[error]Tile create error->tile folder create error!!\n");

  cap.clear();
  fs::remove("resize.jpg");
  EXPECT_FALSE(cut(cutter));
  EXPECT_EQ(cap.text(), "[error]Tile create error->resize.jpg is empty!!\n");
}

// A width of 0 marks a refused factor and serves the test as the expected result of the scaling.
struct ScaleCase {
  const char* name;
  float factor;
  int w, h;  // of resize.jpg; 0 when refused
  std::string line;
};

// A factor above 0 and up to 2 is accepted. The rows take both ends, 0 refused and 2 allowed, and
// one value just past the upper end.
const ScaleCase kScales[] = {
    {"factor_1_copies", 1.0f, 300, 200, ""},
    {"factor_2_doubles", 2.0f, 600, 400, ""},
    {"factor_0_5", 0.5f, 150, 100, ""},
    {"factor_0_refused", 0.0f, 0, 0, "[error]Image resize error->Config param error!! = 0\n"},
    {"factor_2_01_refused", 2.01f, 0, 0,
     "[error]Image resize error->Config param error!! = 2.01\n"},
};

class ScaleTest : public CutterTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleTest, WritesResizeJpgOfTheScaledSize) {
  const ScaleCase& c = GetParam();
  writePhoto("2024/f1", "IMG_0001.jpg", 300, 200);
  m_params.image_resize = c.factor;
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  EXPECT_EQ(test::logged(cutter.scalePhotograph(m_photo)), c.w != 0);
  EXPECT_EQ(cap.text(), c.line);
  if (c.w != 0) {
    const cv::Mat out = cv::imread("resize.jpg");
    EXPECT_EQ(out.cols, c.w);
    EXPECT_EQ(out.rows, c.h);
  } else {
    // A refused factor must not leave an image behind, since a later cut would take any
    // "resize.jpg" it finds.
    EXPECT_FALSE(fs::exists("resize.jpg"));
  }
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const ScaleCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, ScaleTest, ::testing::ValuesIn(kScales),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be decoded and a file that is not there are reported with the same line.
TEST_F(CutterTest, UnreadablePhotographsAreEmpty) {
  TileCutter cutter(m_params, date());
  fs::create_directories(m_root.path() / "DBRelateData/RobotData/Picture/2024/f1");
  {
    // The inner block closes the stream, so the bytes are on disk before the cutter opens the
    // file.
    std::ofstream junk(m_root.path() / "DBRelateData/RobotData/Picture/2024/f1/IMG_0001.jpg");
    junk << "not a jpeg";
  }
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(test::logged(cutter.scalePhotograph(m_photo)));
  m_photo.file_name = "missing.jpg";
  EXPECT_FALSE(test::logged(cutter.scalePhotograph(m_photo)));
  EXPECT_EQ(cap.text(),
            "[error]Image resize error->Input image is empty!!\n"
            "[error]Image resize error->Input image is empty!!\n");
}

// The photograph's header is checked against 15_Max_Image_Pixels before its pixels are
// allocated, and a photograph the decoder complains about is not cut.
TEST_F(CutterTest, DamagedAndOversizedPhotographsAreRefusedWithTheirLines) {
  const fs::path folder = m_root.path() / "DBRelateData/RobotData/Picture/2024/f1";
  writePhoto("2024/f1", "IMG_0001.jpg", 300, 200);
  const std::string jpeg = readFile(folder / "IMG_0001.jpg");
  // Half of the bytes keep the header whole, so the size can still be read and the damage shows up
  // only while the pixels are decoded.
  std::ofstream(folder / "cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
  std::string huge = jpeg;
  // FF C0 is the JPEG marker that starts the frame header. Two marker bytes, two length bytes and
  // one precision byte come before the height and width, which therefore begin 5 bytes after it.
  const size_t sof = huge.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // Both sides become 0x7530 = 30000. The pixel data stays as it was, so a refusal for size has to
  // come from the header alone.
  huge.replace(sof + 5, 4, "\x75\x30\x75\x30");  // 30000 x 30000
  std::ofstream(folder / "huge.jpg", std::ios::binary) << huge;

  // The limit is compared with the size after scaling: 300 x 200 at factor 2 gives 600 x 400 =
  // 240000 pixels, refused at 239999 and accepted at exactly 240000. The cut photograph appears
  // with two factors, because at factor 1 the damage must be found as well.
  const struct {
    const char* file;
    float factor;
    uint32_t limit;
    std::string line;
  } cases[] = {
      {"cut.jpg", 1.0f, 100000000,
       "[error]Image resize error->Input image is damaged!! = "
       "c:/DBRelateData/RobotData/Picture/2024/f1/cut.jpg (Premature end of JPEG file)\n"},
      {"cut.jpg", 0.5f, 100000000,
       "[error]Image resize error->Input image is damaged!! = "
       "c:/DBRelateData/RobotData/Picture/2024/f1/cut.jpg (Premature end of JPEG file)\n"},
      {"huge.jpg", 1.0f, 100000000,
       "[error]Image resize error->Input image is too large!! = "
       "c:/DBRelateData/RobotData/Picture/2024/f1/huge.jpg (30000 x 30000 at 1, limit "
       "100000000 pixels)\n"},
      {"IMG_0001.jpg", 2.0f, 239999,  // 600 x 400 after scaling
       "[error]Image resize error->Input image is too large!! = "
       "c:/DBRelateData/RobotData/Picture/2024/f1/IMG_0001.jpg (300 x 200 at 2, limit 239999 "
       "pixels)\n"},
      {"IMG_0001.jpg", 2.0f, 240000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // An image left by the previous row would make the last check of this one meaningless.
    fs::remove("resize.jpg");
    m_photo.file_name = c.file;
    m_params.image_resize = c.factor;
    m_params.max_image_pixels = c.limit;
    TileCutter cutter(m_params, date());
    fv::ScopedLogCapture cap;
    EXPECT_EQ(test::logged(cutter.scalePhotograph(m_photo)), c.line.empty());
    EXPECT_EQ(cap.text(), c.line);
    EXPECT_EQ(fs::exists("resize.jpg"), c.line.empty());
  }
}

TEST_F(CutterTest, JapaneseFolderAndFileNamesAreFoundOnDisk) {
  const std::string folder = "\xe8\xa8\x88\xe7\x94\xbb", file = "\xe8\xa1\xa8.jpg";  // 計画, 表.jpg
  // The photograph is stored under UTF-8 names while the record below gives the same names in the
  // local code page, so the cutter has to convert them to find the file.
  writePhoto(folder, file, 300, 200);
  m_photo.folder_path = fv::strUTF8toSjis(folder).value();
  m_photo.file_name = fv::strUTF8toSjis(file).value();  // its trail byte is 0x5C
  TileCutter cutter(m_params, date());
  EXPECT_TRUE(test::logged(cutter.scalePhotograph(m_photo)));
}

// A field team's names, in the local code page as the records carry them, through one
// whole job: the photograph is read, the tile set is made under the UTF-8 name, and
// the metadata and the job's own account of the set give that name.
TEST_F(CutterTest, AJapanesePlanFolderAndFileGoFromPhotographToMetadata) {
  writePhoto("圃場調査/ソフト", "表.jpg", 600, 300);
  m_photo.folder_path = fv::strUTF8toSjis("圃場調査/ソフト").value();  // "ソ" ends in 0x5C
  m_photo.file_name = fv::strUTF8toSjis("表.jpg").value();
  m_photo.shooting_plan_name = fv::strUTF8toSjis("圃場調査").value();
  TileCutter cutter(m_params, date());
  fv::ScopedLogCapture cap;
  ASSERT_TRUE(test::logged(cutter.scalePhotograph(m_photo)));
  ASSERT_TRUE(cut(cutter));
  EXPECT_EQ(cap.text(), "");
  EXPECT_TRUE(fs::is_regular_file(tileRoot() / "20240105_圃場調査_1/AerialPhotograph/18/1/0.png"));
  EXPECT_EQ(cutter.lastTileSetFolder(),
            "c:/DBRelateData/MapData/Tile/20240105_圃場調査_1/AerialPhotograph/18");
  Json::Value written;
  // The metadata is parsed back from disk instead of taken from the cutter's memory, so the check
  // covers the file that a reader would get.
  std::istringstream(readFile(metadataFile())) >> written;
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written["2"]["folderpath"].asString(), "20240105_圃場調査_1/AerialPhotograph/18/1");
  EXPECT_EQ(written["2"]["syntesispalnname"].asString(), "圃場調査");
  EXPECT_EQ(written["2"]["tilename"].asString(), "0.png");
}

// The lines that quote a record's names show their characters, whatever the step that
// failed; a name that is not in the local code page shows its bytes.
TEST_F(CutterTest, LinesQuoteJapaneseNamesInUtf8) {
  // The folder is spelled in UTF-8 for the disk. The record's fields hold the same names converted
  // to the local code page.
  const fs::path folder = m_root.path() / "DBRelateData/RobotData/Picture/圃場調査/ソフト";
  writePhoto("圃場調査/ソフト", "表.jpg", 600, 300);
  const std::string jpeg = readFile(folder / "表.jpg");
  std::ofstream(folder / "欠.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
  m_photo.folder_path = fv::strUTF8toSjis("圃場調査/ソフト").value();
  m_photo.shooting_plan_name = fv::strUTF8toSjis("圃場調査").value();
  // Each row stops at a later point than the previous would suggest by its name alone: the first
  // while decoding, the second while converting the path, the third after a good scaling. 0x82
  // opens a two-byte character, and neither a dot nor the end of the name can complete it.
  const struct {
    const char* name;
    std::string file_cp932;
    std::string plan_cp932;
    std::string line;
  } cases[] = {
      {"damaged photograph", fv::strUTF8toSjis("欠.jpg").value(), m_photo.shooting_plan_name,
       "[error]Image resize error->Input image is damaged!! = "
       "c:/DBRelateData/RobotData/Picture/圃場調査/ソフト/欠.jpg (Premature end of JPEG file)\n"},
      {"file name not in the code page", "\x82.jpg", m_photo.shooting_plan_name,
       "[error]Image resize error->Input image path is not in the local code page!! = "
       "圃場調査/ソフト/\\x82.jpg\n"},
      {"plan not in the code page", fv::strUTF8toSjis("表.jpg").value(), "\x95\xDE\x82",
       "[error]Tile create error->shooting plan name is not a folder name!! = "
       "\\x95\\xDE\\x82\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_photo.file_name = c.file_cp932;
    m_photo.shooting_plan_name = c.plan_cp932;
    TileCutter cutter(m_params, date());
    fv::ScopedLogCapture cap;
    // The first two rows fail in the scaling. The third gets past it and must be refused by the
    // cut because of its plan name.
    if (test::logged(cutter.scalePhotograph(m_photo))) {
      EXPECT_FALSE(cut(cutter));
    }
    EXPECT_EQ(cap.text(), c.line);
  }
  EXPECT_FALSE(fs::exists(tileRoot())) << "no set for a plan that cannot be named";
}

// The offsets move the grid off the image's edge so that its left and top lines can be told from
// the border. Two cells fit: 10 + 512 = 522 is below 600 and 20 + 256 = 276 is below 300.
TEST_F(CutterTest, PreviewShowsTheGreyImageWithTheRedGrid) {
  m_params.offset_width = 10;
  m_params.offset_height = 20;
  writeResize(600, 300);
  TileCutter cutter(m_params, date());
  test::FakeDisplay display;
  ASSERT_TRUE(test::logged(cutter.showPreview(display)));
  const cv::Mat& m = display.m_last;
  ASSERT_EQ(m.size(), cv::Size(600, 300));
  ASSERT_EQ(m.type(), CV_8UC3);
  // OpenCV keeps the channels in the order blue, green, red. Note also that the lookups below take
  // the row first and the column second.
  const cv::Vec3b red(0, 0, 255);
  // Two cells: (10, 20) and (266, 20), each 256 on a side.
  EXPECT_EQ(m.at<cv::Vec3b>(100, 10), red);   // left side of the first
  EXPECT_EQ(m.at<cv::Vec3b>(20, 100), red);   // top
  EXPECT_EQ(m.at<cv::Vec3b>(276, 100), red);  // bottom
  EXPECT_EQ(m.at<cv::Vec3b>(100, 266), red);  // shared side
  EXPECT_EQ(m.at<cv::Vec3b>(100, 522), red);  // right side of the second
  // A grey pixel has three equal channels. Counting the rest first and checking once gives a
  // single failure instead of one for each pixel.
  int coloured = 0;
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
      if (p == red) continue;
      if (p[0] != p[1] || p[1] != p[2]) ++coloured;
    }
  }
  EXPECT_EQ(coloured, 0) << "everything but the grid is grey";
  // Column 523 is right beside the last line. Equal blue and red there show that the line has not
  // spread to the right.
  EXPECT_EQ(m.at<cv::Vec3b>(100, 523)[0], m.at<cv::Vec3b>(100, 523)[2]);

  // The preview reads "resize.jpg" anew on each call, so deleting it between two calls is enough
  // to make the second fail.
  fs::remove("resize.jpg");
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(test::logged(cutter.showPreview(display)));
  EXPECT_EQ(cap.text(), "[error]Grid line disp error->resize.jpg is empty!!\n");
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
