// The two records' readings: the info's checks and truncation, the tile record's
// checks in order with their lines, missing keys and values of the wrong kind; the
// folder rewrite; and the PNG writer's files read back by OpenCV.
#include "vistrel/logic/map_data_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text/sjis.h"
#include "tests/support/logged_failure.h"
#include "vistrel/logic/map_composer.h"
#include "vistrel/logic/png_writer.h"

namespace fv {
namespace vistrel {
namespace {

// Each row gives a text, whether the reading takes it, and the exact log it leaves. A refused text
// must also leave the caller's record alone, so a failed reading cannot half replace an earlier
// map's info.
TEST(MapInfoReading, ChecksCountsAndKeptLevelsAndTruncatesTheBase) {
  struct Row {
    std::string text;
    bool ok;
    std::string line;
  };
  // The first two rows take keep_zoom at 15 and 1, and 0 and 16 are refused, so the range is 1 to
  // 15. A missing base coordinate is no error. "not a record" yields no keys and stops at the tile
  // counts, before keep_zoom is judged. A negative count is refused as a wrong kind, not wrapped
  // to a large unsigned one. Row 0 is read again below, so it must stay first.
  const Row rows[] = {
      {"{u'tilebasecoord_x': 12.9, u'tilebasecoord_y': -3.7, u'tilenum_x': 2, u'tilenum_y': 5, "
       "u'keep_zoom': 15}",
       true, ""},
      {"{u'tilenum_x': 1, u'tilenum_y': 1, u'keep_zoom': 1}", true, ""},
      {"{u'tilenum_x': 0, u'tilenum_y': 5, u'keep_zoom': 4}", false, "[error]No tile!! = 0, 5\n"},
      {"{u'tilenum_x': 3, u'tilenum_y': 5, u'keep_zoom': 0}", false,
       "[error]Zoom level keep num!! = 0\n"},
      {"{u'tilenum_x': 3, u'tilenum_y': 5, u'keep_zoom': 16}", false,
       "[error]Zoom level keep num!! = 16\n"},
      {"", false, "[error]Map info data is empty!!\n"},
      {"not a record", false, "[error]No tile!! = 0, 0\n"},
      {"{u'tilenum_x': u'3', u'tilenum_y': 5, u'keep_zoom': 4}", false,
       "[error]Map data value kind error = tilenum_x\n"},
      {"{u'tilenum_x': -3, u'tilenum_y': 5, u'keep_zoom': 4}", false,
       "[error]Map data value kind error = tilenum_x\n"},
      {"{u'tilebasecoord_x': 1e12, u'tilenum_x': 3, u'tilenum_y': 5, u'keep_zoom': 4}", false,
       "[error]Map data value kind error = tilebasecoord_x\n"},
  };
  for (const Row& row : rows) {
    fv::ScopedLogCapture cap;
    MapDBAddInfo info;
    // A marker no row's text contains: still finding 99 after a refusal shows that the count was
    // not written.
    info.uwTileNumX = 99;
    EXPECT_EQ(fvtest::logged(readMapInfoText(row.text, info)), row.ok) << row.text;
    EXPECT_EQ(cap.text(), row.line) << row.text;
    if (!row.ok) {
      EXPECT_EQ(info.uwTileNumX, 99u) << "left as it was";
    }
  }
  MapDBAddInfo info;
  ASSERT_TRUE(readMapInfoText(rows[0].text, info));
  // Truncation goes toward zero: 12.9 gives 12 and -3.7 gives -3, where rounding down would give
  // -4.
  EXPECT_EQ(info.lTileBaseCoordX, 12);
  EXPECT_EQ(info.lTileBaseCoordY, -3);
  EXPECT_EQ(info.uwTileNumX, 2u);
  EXPECT_EQ(info.uwTileNumY, 5u);
  EXPECT_EQ(info.uwKeepZoom, 15u);
}

// Builds a complete tile record. The zoom goes in without quotes, so a caller can pass "20.0" for
// a number or "u'20'" for a text of the wrong kind. The other arguments are pasted between single
// quotes unescaped, so they must not contain one.
std::string record(const std::string& name, const std::string& folder, const std::string& zoom,
                   const std::string& date, const std::string& plan) {
  return "{u'tilename': u'" + name + "', u'folderpath': u'" + folder + "', u'createdate': u'" +
         date + "', u'syntesispalnname': u'" + plan + "', u'zoomlevel': " + zoom +
         ", u'tilecode_x': 930001.9, u'tilecode_y': -5.5, u'startlatitude': 35.5, "
         "u'startlongitude': 139.25, u'endlatitude': 35.25, u'endlongitude': 139.5}";
}

TEST(TileRecordReading, ChecksInOrderWithTheirLines) {
  const std::string f = "set/AerialPhotograph/20/1";
  struct Row {
    const char* name;
    std::string text;
    // Reading the fields and judging them are separate steps. Where fields_ok is false, valid is
    // not looked at.
    bool fields_ok, valid;
    std::string line;
  };
  // Rows sit on both sides of the limits: name 15, folder 90, zoom 18 to 21, date 8, plan 30.
  // Lengths count bytes in the local code page, not UTF-8: six two-byte characters plus ".png"
  // make 16 and are refused, while twelve of them plus "ab_cde" make 30 and pass. An empty plan
  // fails like a missing text. Rows 0 and 14 are used by index below, so add new rows at the end.
  const Row rows[] = {
      {"good", record("200.png", f, "20.0", "20240501", "plan"), true, true, ""},
      {"name_15", record("12345678901.png", f, "20.0", "20240501", "plan"), true, true, ""},
      {"name_16", record("123456789012.png", f, "20.0", "20240501", "plan"), true, false,
       "[error]Map DB tile name is invalid!! = 123456789012.png\n"},
      {"upper_case", record("1.PNG", f, "20.0", "d", "p"), true, false,
       "[error]File extension is wrong!! = 1.PNG\n"},
      {"bak", record("1.png.bak", f, "20.0", "d", "p"), true, false,
       "[error]File extension is wrong!! = 1.png.bak\n"},
      {"no_dot", record("1png", f, "20.0", "d", "p"), true, false,
       "[error]File extension is wrong!! = 1png\n"},
      {"folder_90", record("1.png", std::string(90, 'f'), "20.0", "d", "p"), true, true, ""},
      {"folder_91", record("1.png", std::string(91, 'f'), "20.0", "d", "p"), true, false,
       "[error]Map DB folder path is invalid!! = 91\n"},
      {"zoom_17", record("1.png", f, "17.0", "d", "p"), true, false,
       "[error]Map DB zoomlevel is invalid!! = 17\n"},
      {"zoom_22", record("1.png", f, "22.0", "d", "p"), true, false,
       "[error]Map DB zoomlevel is invalid!! = 22\n"},
      {"zoom_minus_one", record("1.png", f, "-1.0", "d", "p"), true, false,
       "[error]Map DB zoomlevel is invalid!! = 4294967295\n"},
      {"date_9", record("1.png", f, "21.0", "202405011", "p"), true, false,
       "[error]Map DB create date is invalid!! = 202405011\n"},
      {"plan_30", record("1.png", f, "18.0", "d", std::string(30, 'p')), true, true, ""},
      {"plan_31", record("1.png", f, "18.0", "d", std::string(31, 'p')), true, false,
       "[error]Map DB planname is invalid!! = " + std::string(31, 'p') + "\n"},
      {"space_u_loses_its_u", record("1.png", "a ub", "20.0", "d", "p"), true, true, ""},
      {"name_missing", "{u'folderpath': u'a'}", false, false,
       "[error]Vistrel::strUTF8toSjis = 0,line = 1393\n"},
      {"plan_missing", record("1.png", f, "20.0", "d", ""), false, false,
       "[error]Vistrel::strUTF8toSjis = 0,line = 1393\n"},
      {"japanese_name_16", record("表表表表表表.png", f, "20.0", "d", "p"), true, false,
       "[error]Map DB tile name is invalid!! = 表表表表表表.png\n"},
      {"japanese_plan_30_in_the_code_page",
       record("1.png", f, "20.0", "d", "圃場調査圃場調査圃場調査ab_cde"), true, true, ""},
      {"japanese_plan_32", record("1.png", f, "20.0", "d", "圃場調査圃場調査圃場調査圃場調査"),
       true, false, "[error]Map DB planname is invalid!! = 圃場調査圃場調査圃場調査圃場調査\n"},
      {"array_for_a_text", "{u'tilename': [1, 2]}", false, false,
       "[error]Map data value kind error = tilename\n"},
      {"text_for_a_number", record("1.png", f, "u'20'", "d", "p"), false, false,
       "[error]Map data value kind error = zoomlevel\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fv::ScopedLogCapture cap;
    MapDBAddData r;
    const bool fields = fvtest::logged(readTileRecordFields(row.text, r));
    EXPECT_EQ(fields, row.fields_ok);
    // A record whose fields could not be read is not judged, so the line such a row expects comes
    // from the reading alone.
    if (fields) {
      EXPECT_EQ(fvtest::logged(validTileRecord(r)), row.valid);
    }
    // The whole log is compared, so a second line would fail the row. "name_missing" lacks the
    // date and plan too, yet expects one line: the reading stops at the first text it cannot get.
    EXPECT_EQ(cap.text(), row.line);
  }
  MapDBAddData r;
  ASSERT_TRUE(readTileRecordFields(rows[0].text, r));
  EXPECT_EQ(r.strTileName, "200.png");
  EXPECT_EQ(r.strFolderPath, f);
  EXPECT_EQ(r.lZoomLevel, 20);
  // The helper's codes 930001.9 and -5.5 are cut toward zero, like the info's base coordinates.
  EXPECT_EQ(r.lTileCodeX, 930001);
  EXPECT_EQ(r.lTileCodeY, -5);
  EXPECT_EQ(r.dStartLatitude, 35.5);
  EXPECT_EQ(r.dEndLongitude, 139.5);
  EXPECT_EQ(r.strCreateDate, "20240501");
  EXPECT_EQ(r.strPlanName, "plan");
  // Row 14 is "space_u_loses_its_u": a u right after a space is dropped even inside a value, so
  // the folder "a ub" arrives as "a b".
  ASSERT_TRUE(readTileRecordFields(rows[14].text, r));
  EXPECT_EQ(r.strFolderPath, "a b");
}

// A text that breaks off: what the reader delivered before the error counts, only the
// keys after it are missing.
TEST(RecordReading, KeysDeliveredBeforeASyntaxErrorCount) {
  fv::ScopedLogCapture cap;
  MapDBAddInfo info;
  // The text ends in the middle of a key. The four complete pairs count, and the base's y, never
  // reached, stays 0.
  ASSERT_TRUE(readMapInfoText(
      "{u'tilebasecoord_x': 7.5, u'tilenum_x': 3, u'tilenum_y': 5, u'keep_zoom': 4, u'tileb",
      info));
  EXPECT_EQ(info.lTileBaseCoordX, 7);
  EXPECT_EQ(info.lTileBaseCoordY, 0);
  EXPECT_EQ(info.uwTileNumX, 3u);
  EXPECT_EQ(info.uwTileNumY, 5u);
  EXPECT_EQ(info.uwKeepZoom, 4u);

  // Stops right after the zoom level's colon, so each case below supplies its own value and its
  // own break.
  const std::string texts =
      "{u'tilename': u'1.png', u'folderpath': u'a/b', u'createdate': u'20240501', "
      "u'syntesispalnname': u'plan', u'zoomlevel': ";
  MapDBAddData r;
  // The comma after 5.0 is missing: tilecode_x has been delivered by then, tilecode_y has not and
  // reads 0.
  ASSERT_TRUE(readTileRecordFields(texts + "21.0, u'tilecode_x': 5.0 u'tilecode_y': 6.0}", r));
  EXPECT_EQ(r.strTileName, "1.png");
  EXPECT_EQ(r.strPlanName, "plan");
  EXPECT_EQ(r.lZoomLevel, 21);
  EXPECT_EQ(r.lTileCodeX, 5);
  EXPECT_EQ(r.lTileCodeY, 0);
  // Still valid without a tilecode_y or corners: the judging does not require them.
  EXPECT_TRUE(validTileRecord(r));
  EXPECT_EQ(cap.text(), "");
  // Broken at the zoom level: it is the one missing, and its check says so.
  MapDBAddData broken;
  // With no value after the colon the reading still succeeds, since the texts it needs came
  // earlier. The zoom level stays 0, and only validTileRecord refuses it.
  ASSERT_TRUE(readTileRecordFields(texts + "}", broken));
  EXPECT_EQ(broken.strFolderPath, "a/b");
  EXPECT_FALSE(fvtest::logged(validTileRecord(broken)));
  EXPECT_EQ(cap.text(), "[error]Map DB zoomlevel is invalid!! = 0\n");
}

// Kind 1 turns "AerialPhotograph" into "std" and kind 0 does the reverse; a path already of the
// wanted kind, or without either word, comes back unchanged. Every occurrence is replaced, not
// just whole folder names, as "stdstd" shows.
TEST(TileFolderRewrite, SwapsTheTileSetFolderByMapKind) {
  EXPECT_EQ(rewriteTileFolder("s/AerialPhotograph/20/123", 1), "s/std/20/123");
  EXPECT_EQ(rewriteTileFolder("s/std/20/123", 0), "s/AerialPhotograph/20/123");
  EXPECT_EQ(rewriteTileFolder("s/AerialPhotograph/20/123", 0), "s/AerialPhotograph/20/123");
  EXPECT_EQ(rewriteTileFolder("s/std/20/123", 7), "s/std/20/123");
  EXPECT_EQ(rewriteTileFolder("plain/20/1", 1), "plain/20/1");
  EXPECT_EQ(rewriteTileFolder("stdstd", 0), "AerialPhotographAerialPhotograph");
}

// Folders in the local code page: only whole characters match. The second byte of "ピ"
// is 's' and that of "ア" is 'A', so a byte-wise search finds the words in "ピtd" and
// "アerialPhotograph" and cuts those characters in half.
TEST(TileFolderRewrite, MatchesWholeCharactersOfJapaneseFolders) {
  struct Row {
    const char* folder;
    uint32_t kind;
    const char* rewritten;
  };
  // In the third row "std" follows "ソ", whose second byte in the code page is a backslash. The
  // match must resume right after that character, so both occurrences are replaced.
  const Row rows[] = {
      {"20240501_圃場調査_1/AerialPhotograph/20/1", 1, "20240501_圃場調査_1/std/20/1"},
      {"20240501_圃場調査_1/std/20/1", 0, "20240501_圃場調査_1/AerialPhotograph/20/1"},
      {"表ソstd/std/20/1", 0, "表ソAerialPhotograph/AerialPhotograph/20/1"},
      {"ピtd/std/20/1", 0, "ピtd/AerialPhotograph/20/1"},
      {"アerialPhotograph/AerialPhotograph/20/1", 1, "アerialPhotograph/std/20/1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    // The rewrite works on code page bytes while these literals are UTF-8, so the input and the
    // expected path are both converted.
    EXPECT_EQ(rewriteTileFolder(fv::strUTF8toSjis(row.folder).value(), row.kind),
              fv::strUTF8toSjis(row.rewritten).value());
  }
}

TEST(PngWriter, FilesReadBackPixelForPixel) {
  // Named by the process: two suites that run at once (two build folders) would
  // otherwise write each other's file.
  const std::string path =
      ::testing::TempDir() + "vistrel_png_writer_" + std::to_string(::getpid()) + ".png";
  // Larger first, so that a smaller file is written over a larger one; several strips
  // of 32 rows, the last one partly filled.
  for (const cv::Size size :
       {cv::Size(2048, 2048), cv::Size(300, 130), cv::Size(64, 64), cv::Size(1, 1)}) {
    // The upper bound of randu is exclusive, so 256 lets every byte value occur. At 130 rows the
    // image takes four full strips and a fifth of 2 rows; 2048 rows fill exactly 64.
    cv::Mat image(size, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    ASSERT_TRUE(writePng(path, image));
    // The file is written in pieces over the last one: the same bytes as the encoding.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Comparing bytes also catches a tail left from the larger file before, which a decoder could
    // pass over. EXPECT_TRUE keeps a mismatch from printing megabytes of data.
    EXPECT_TRUE(file == encodePng(image)) << size;
    // IMREAD_UNCHANGED keeps the stored channels, so the type check below tests the file itself; a
    // colour read would convert to three channels anyway.
    const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.size(), size);
    ASSERT_EQ(back.type(), CV_8UC3);
    // The infinity norm is the largest difference in any channel, so 0 means that every pixel
    // matches.
    EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0) << size;
  }
  // A failed write says which step failed.
  EXPECT_EQ(writePng(path, cv::Mat()).message, "cannot encode " + path);
  // One channel is refused at the encoding step, just like an empty image.
  EXPECT_EQ(writePng(path, cv::Mat(4, 4, CV_8UC1)).message, "cannot encode " + path);
  // The parent folder does not exist and the image is a valid one, so the failure comes from
  // opening the file, not from encoding.
  const std::string nowhere = path + ".missing/map.png";
  EXPECT_EQ(writePng(nowhere, cv::Mat(4, 4, CV_8UC3)).message, "cannot open " + nowhere);
  // The name changes with each process, so files left behind would pile up in the temporary
  // folder.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vistrel
}  // namespace fv
