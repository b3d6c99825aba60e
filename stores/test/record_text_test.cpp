// The record texts the stores send, read back by the readers' own conversion.
#include "stores/logic/record_text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <cmath>
#include <functional>

#include "common/log.h"
#include "common/text/additional_data_record.h"
#include "common/text/repr_json.h"
#include "common/text/sjis.h"
#include "stores/logic/map_catalogue.h"
#include "stores/logic/photo_record.h"
#include "stores/logic/tile_set_file.h"

namespace fv {
namespace stores {
namespace {

// Baseline for the tests below: checkPhotoRecord must accept it as it stands (row "Good"), so that
// a case which changes one field sees the refusal of that field alone. Its values also appear in
// expected messages, such as the height in "4001, 3000", so a change here can break rows far
// below. The Japanese folder and plan names make the text conversions do real work.
PhotoRecord samplePhoto() {
  PhotoRecord p;
  p.file_name = "DJI_0001.jpg";
  p.folder_path = "aerial/日本語";
  p.image_width = 4000;
  p.image_height = 3000;
  p.robot_identifier = "drone01";
  p.camera_no = 1;
  p.latitude = 35.681236789012345;
  p.longitude = 139.76712345678901;
  p.altitude = -2.5;
  p.direction = 359.75;
  p.pitch = -90;
  p.roll = 0.1;
  p.shooting_time = "2024-05-01 10:20:30";
  p.shooting_plan_name = "東京駅上空";
  return p;
}

// A parse failure is recorded with EXPECT_TRUE, not ASSERT_TRUE, because a function that returns a
// value cannot use the fatal form. The caller therefore goes on with whatever was read, and its
// own checks may fail as well; the first message, which quotes the JSON, is the one to look at.
Json::Value parse(const std::string& json) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(json);
  EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << json << ": " << errors;
  return v;
}

TEST(RecordText, PhotographComesBackThroughTheReadersConversion) {
  const PhotoRecord p = samplePhoto();
  const std::string text = photoRecordText(p);
  // These 16 characters cover the opening brace, the first key and the start of its value: both
  // key and text carry the u prefix and single quotes, which is not JSON until strReprToJson has
  // rewritten it.
  EXPECT_EQ(text.substr(0, 16), "{u'file_name': u");

  AdditionalDataRecord read;
  // Fatal on failure, since the comparisons below would otherwise look at a record that was not
  // filled.
  ASSERT_TRUE(readAdditionalDataRecord(text, read).ok()) << text;
  // The reader hands its texts back in Shift-JIS while the PhotoRecord holds UTF-8, so the
  // expected side is converted first. shooting_time below is compared directly because digits,
  // hyphens, colons and spaces have the same bytes in both encodings.
  EXPECT_EQ(read.file_name, strUTF8toSjis(p.file_name).value());
  EXPECT_EQ(read.folder_path, strUTF8toSjis(p.folder_path).value());
  EXPECT_EQ(read.shooting_plan_name, strUTF8toSjis(p.shooting_plan_name).value());
  EXPECT_EQ(read.shooting_time, p.shooting_time);
  EXPECT_EQ(read.image_width, 4000);
  EXPECT_EQ(read.image_height, 3000);
  EXPECT_EQ(read.latitude, p.latitude);  // exactly: the shortest text that reads back
  EXPECT_EQ(read.longitude, p.longitude);
  EXPECT_EQ(read.altitude, p.altitude);
  // These three come back in single precision, so the expected double is narrowed the same way.
  // 359.75 and -90 are exact in a float, but 0.1 is not: as a float it is about 0.1000000015, and
  // comparing it with the double would fail.
  EXPECT_EQ(read.direction, static_cast<float>(p.direction));
  EXPECT_EQ(read.pitch, static_cast<float>(p.pitch));
  EXPECT_EQ(read.roll, static_cast<float>(p.roll));

  // The UTF-8 bytes themselves survive the conversion unchanged.
  const Json::Value json = parse(strReprToJson(text));
  EXPECT_EQ(json["shooting_plan_name"].asString(), p.shooting_plan_name);
  // samplePhoto sets 14 fields and the record has as many keys, so a key added or lost shows here
  // even if no line above compares its value.
  EXPECT_EQ(json.size(), 14u);
}

TEST(RecordText, TileAndInfoRecordsParseAfterTheConversion) {
  TileRecord t;
  // The values agree with each other as a tile's do: the folder ends in zoomlevel and tilecode_x
  // (20/100), and the file is named after tilecode_y (200). All three numbers differ, so a mix-up
  // between them would show in the text.
  t.tilename = "200.png";
  t.folderpath = "20240501_計画_1/AerialPhotograph/20/100";
  t.createdate = "20240501";
  t.syntesispalnname = "計画";
  t.zoomlevel = 20;
  t.tilecode_x = 100;
  t.tilecode_y = 200;
  t.startlatitude = 35.1;
  t.startlongitude = 139.2;
  t.endlatitude = 35.0;
  t.endlongitude = 139.3;
  const std::string text = tileRecordText(t);
  // Numbers go as reals ("20.0"), as the map-image component reads them.
  EXPECT_EQ(text,
            "{u'tilename': u'200.png', u'folderpath': u'20240501_計画_1/AerialPhotograph/20/100', "
            "u'createdate': u'20240501', u'syntesispalnname': u'計画', u'zoomlevel': 20.0, "
            "u'tilecode_x': 100.0, u'tilecode_y': 200.0, u'startlatitude': 35.1, "
            "u'startlongitude': 139.2, u'endlatitude': 35.0, u'endlongitude': 139.3}");
  // The exact text is compared before this, which fixes key order and number format; parsing it
  // then shows that the same text is valid JSON after the conversion, with its Japanese folder
  // name whole.
  const Json::Value v = parse(strReprToJson(text));
  EXPECT_EQ(v["folderpath"].asString(), t.folderpath);
  EXPECT_EQ(v["tilecode_y"].asDouble(), 200.0);
  EXPECT_EQ(v["startlatitude"].asDouble(), 35.1);
  EXPECT_EQ(v.size(), 11u);

  // Filled by position, so the order of MapInfo's members matters. The five values are all
  // different, and the checks take the first, fourth and fifth (123, 2 and 4), so a shifted or
  // swapped member among these is noticed.
  MapInfo info{123, 456, 3, 2, 4};
  const Json::Value i = parse(strReprToJson(mapInfoText(info)));
  EXPECT_EQ(i["tilebasecoord_x"].asInt(), 123);
  EXPECT_EQ(i["tilenum_y"].asUInt(), 2u);
  EXPECT_EQ(i["keep_zoom"].asUInt(), 4u);
}

// One text and the exact reason expected for it. The value is a C string, so a row cannot hold a
// zero byte: the text would end there.
struct TravelCase {
  const char* value;
  const char* why;  // empty: travels
};

class TravelTest : public ::testing::TestWithParam<TravelCase> {};

TEST_P(TravelTest, RefusesWhatTheConversionWouldChange) {
  EXPECT_EQ(whyTextCannotTravel(GetParam().value), GetParam().why);
}

// Letters and digits stay and every other byte shows as _XX, so that two values that
// differ only in a quote or a backslash keep names of their own.
std::string travelName(const TravelCase& c) {
  static const char kHex[] = "0123456789ABCDEF";
  // The outcome leads the name, taken from whether the reason has a first character.
  std::string name = *c.why ? "Refused" : "Travels";
  // An empty value has no bytes to spell out, so it gets a word instead of a bare trailing
  // underscore.
  if (!*c.value) return name + "_Empty";
  name += "_";
  for (const char* p = c.value; *p; ++p) {
    // std::isalnum is undefined for negative values other than EOF, and the bytes of Japanese text
    // are negative where char is signed. The unsigned byte also keeps the shifts below within the
    // 16 entries of kHex.
    const auto byte = static_cast<unsigned char>(*p);
    if (std::isalnum(byte)) {
      name += *p;
    } else {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, and each
      // name must be unique. The quote in "it's" is byte 0x27, which gives "Refused_it_27s". An
      // underscore in a value is escaped too, as _5F, so it cannot be mistaken for the start of an
      // escape.
      name += {'_', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return name;
}

// Printable ASCII only: the list of tests is read line by line.
void PrintTo(const TravelCase& c, std::ostream* os) {
  *os << '"' << fv::escapedBytes(c.value) << '"';
}

// "under" and "site uno" form a pair: a leading u travels, but a space before it does not, because
// the record itself writes a space and u ahead of its quoted texts. The last two rows are invalid
// UTF-8 in different ways: 0xFF and 0xFE never occur in it, while 0xC0 0xAF is an overlong form of
// a slash.
INSTANTIATE_TEST_SUITE_P(
    Values, TravelTest,
    ::testing::Values(
        TravelCase{"plain name", ""}, TravelCase{"under", ""}, TravelCase{"東京 上空", ""},
        TravelCase{"", ""}, TravelCase{"it's", "holds a single quote"},
        TravelCase{"site uno", "holds a space followed by \"u\""},
        TravelCase{"a\"b", "holds a double quote"}, TravelCase{"a\\b", "holds a backslash"},
        TravelCase{"tab\there", "holds a control character"},
        TravelCase{"\xff\xfe", "is not UTF-8"}, TravelCase{"\xc0\xaf", "is not UTF-8"}),
    [](const ::testing::TestParamInfo<TravelCase>& info) { return travelName(info.param); });

TEST(RecordText, RealsReadAsRealsAndRoundTrip) {
  // A whole number gains ".0" so that it cannot be read as an integer. 1e21 is left as "1e+21",
  // since the exponent already marks it as a real.
  EXPECT_EQ(formatReal(18), "18.0");
  EXPECT_EQ(formatReal(-3), "-3.0");
  EXPECT_EQ(formatReal(35.5), "35.5");
  EXPECT_EQ(formatReal(0.1), "0.1");
  EXPECT_EQ(formatReal(1e21), "1e+21");
  RecordTextBuilder b;
  // JSON has no NaN, so the builder turns not ok and str() gives an empty text, not a record with
  // one value missing.
  b.real("x", std::nan(""));
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.str(), "");
}

// A plain function pointer holds the change, so the lambdas in the table cannot capture anything.
// The name becomes part of the test's name unescaped: it must be unique and use only letters,
// digits and underscores.
struct CheckCase {
  const char* name;
  void (*change)(PhotoRecord&);
  const char* why;
};

class PhotoCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PhotoCheckTest, GivesTheReadersReason) {
  // A fresh sample for each row, so no change carries over into the next case.
  PhotoRecord p = samplePhoto();
  GetParam().change(p);
  EXPECT_EQ(checkPhotoRecord(p), GetParam().why);
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.name; }

// Several rows sit on both sides of a limit: 46 letters plus ".jpg" make 50 and pass, 47 make 51
// and fail; direction 360 passes, 360.5 fails. Width 65636 would wrap to 100 in 16 bits and camera
// 256 to 0 in eight, so their messages show that the full number is checked. WaveDash and
// FullwidthTildeStays belong together: U+301C returns as U+FF5E and is refused, while U+FF5E
// returns as itself.
INSTANTIATE_TEST_SUITE_P(
    Rules, PhotoCheckTest,
    ::testing::Values(
        CheckCase{"Good", [](PhotoRecord&) {}, ""},
        CheckCase{"FileName50", [](PhotoRecord& p) { p.file_name = std::string(46, 'f') + ".jpg"; },
                  ""},
        CheckCase{"FileName51", [](PhotoRecord& p) { p.file_name = std::string(47, 'f') + ".jpg"; },
                  "Filename is Invalit = 51"},
        CheckCase{"JapaneseFolder26Chars",
                  [](PhotoRecord& p) {
                    // The sample's own folder must go first, or its length would be added to the
                    // count.
                    p.folder_path.clear();
                    // Each of these characters takes two bytes in Shift-JIS, so 26 of them count
                    // as 52, the number in the message. Counting characters would give 26, and
                    // UTF-8 bytes 78.
                    for (int i = 0; i < 26; ++i) p.folder_path += "日";
                  },
                  "FolderPath is Invalit = 52"},
        CheckCase{"Width4001", [](PhotoRecord& p) { p.image_width = 4001; },
                  "Image Size is Invalit = 4001, 3000"},
        CheckCase{"Width65636", [](PhotoRecord& p) { p.image_width = 65636; },
                  "Image Size is Invalit = 65636, 3000"},
        CheckCase{"Robot16", [](PhotoRecord& p) { p.robot_identifier = std::string(16, 'r'); },
                  "Robot identifier is Invalit = 16"},
        CheckCase{"Camera0", [](PhotoRecord& p) { p.camera_no = 0; }, "Camera no is Invalit = 0"},
        CheckCase{"Camera256", [](PhotoRecord& p) { p.camera_no = 256; },
                  "Camera no is Invalit = 256"},
        CheckCase{"Latitude0", [](PhotoRecord& p) { p.latitude = 0; }, "Latitude is Invalit = 0"},
        CheckCase{"Direction360", [](PhotoRecord& p) { p.direction = 360; }, ""},
        CheckCase{"Direction360_5", [](PhotoRecord& p) { p.direction = 360.5; },
                  "Direction is Invalit = 360.5"},
        CheckCase{"Pitch181", [](PhotoRecord& p) { p.pitch = -181; },
                  "Pitch angle is Invalit = -181"},
        CheckCase{"Plan31", [](PhotoRecord& p) { p.shooting_plan_name = std::string(31, 'p'); },
                  "Shooting plan name is Invalit = 31"},
        CheckCase{"EmptyTime", [](PhotoRecord& p) { p.shooting_time.clear(); },
                  "\"shooting_time\" is empty"},
        CheckCase{"TimeForm", [](PhotoRecord& p) { p.shooting_time = "2024/05/01 10:20:30"; },
                  "Shooting time is not \"YYYY-MM-DD hh:mm:ss\" = 2024/05/01 10:20:30"},
        CheckCase{"Quote", [](PhotoRecord& p) { p.file_name = "it's.jpg"; },
                  "\"file_name\" holds a single quote"},
        CheckCase{"SpaceU", [](PhotoRecord& p) { p.shooting_plan_name = "plan uno"; },
                  "\"shooting_plan_name\" holds a space followed by \"u\""},
        CheckCase{"NoShiftJis",
                  [](PhotoRecord& p) { p.robot_identifier = "robot\xF0\x9F\x98\x80"; },
                  "a text has no Shift-JIS form (Vistrel::strUTF8toSjis = 84,line = 1118)"},
        // Characters that the local code page gives back as another character.
        CheckCase{
            "WaveDash", [](PhotoRecord& p) { p.file_name = "地図〜1.jpg"; },
            "\"file_name\" holds 〜 (U+301C), which comes back from Shift-JIS as ～ (U+FF5E)"},
        CheckCase{
            "MinusSign", [](PhotoRecord& p) { p.folder_path = "site−3"; },
            "\"folder_path\" holds − (U+2212), which comes back from Shift-JIS as － (U+FF0D)"},
        CheckCase{"YenSign", [](PhotoRecord& p) { p.shooting_plan_name = "plan¥"; },
                  "\"shooting_plan_name\" holds ¥ (U+00A5), which comes back from Shift-JIS as \\ "
                  "(U+005C)"},
        CheckCase{"CentSign", [](PhotoRecord& p) { p.robot_identifier = "r¢"; },
                  "\"robot_identifier\" holds ¢ (U+00A2), which comes back from Shift-JIS as ￠ "
                  "(U+FFE0)"},
        CheckCase{"PoundSign", [](PhotoRecord& p) { p.file_name = "£.jpg"; },
                  "\"file_name\" holds £ (U+00A3), which comes back from Shift-JIS as ￡ (U+FFE1)"},
        CheckCase{
            "NotSign", [](PhotoRecord& p) { p.folder_path = "a¬b"; },
            "\"folder_path\" holds ¬ (U+00AC), which comes back from Shift-JIS as ￢ (U+FFE2)"},
        CheckCase{"EmDash", [](PhotoRecord& p) { p.shooting_plan_name = "north—south"; },
                  "\"shooting_plan_name\" holds — (U+2014), which comes back from Shift-JIS as ― "
                  "(U+2015)"},
        CheckCase{
            "DoubleVerticalLine", [](PhotoRecord& p) { p.robot_identifier = "‖r"; },
            "\"robot_identifier\" holds ‖ (U+2016), which comes back from Shift-JIS as ∥ (U+2225)"},
        CheckCase{"Overline", [](PhotoRecord& p) { p.file_name = "a‾.jpg"; },
                  "\"file_name\" holds ‾ (U+203E), which comes back from Shift-JIS as ~ (U+007E)"},
        CheckCase{"FullwidthTildeStays", [](PhotoRecord& p) { p.file_name = "地図～1.jpg"; }, ""},
        CheckCase{"NaN", [](PhotoRecord& p) { p.altitude = std::nan(""); },
                  "\"altitude\" is not a finite number"},
        CheckCase{"CameraLetter",
                  [](PhotoRecord& p) {
                    // The kind has to be changed as well: on the sample's own kind a camera letter
                    // is refused for another reason, as the CameraOnAerial row shows, and the
                    // range A to D would not be what is tested.
                    p.robot_kind = kRobotCrawler;
                    p.camera = "E";
                  },
                  "Camera is not A to D = E"},
        CheckCase{"CameraOnAerial", [](PhotoRecord& p) { p.camera = "A"; },
                  "Camera letters belong to crawler shots"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// The shared readers give their lines back; the store still writes them to its log where
// it checks, so that a refused photograph leaves the reader's own words there.
TEST(PhotoCheckLog, TheStoreWritesTheReadersLines) {
  // Both records are captured by reference in the cases below, so they must stay alive until the
  // loop has run.
  PhotoRecord camera0 = samplePhoto();
  camera0.camera_no = 0;
  PhotoRecord emoji = samplePhoto();
  emoji.robot_identifier = "robot\xF0\x9F\x98\x80";
  const std::string to_sjis = "[error]Vistrel::strUTF8toSjis = 84,line = 1118\n";
  const std::string back = "[error]Parqueta::strSjistoUTF8 = 0,line = 1174,Input = \n";
  const struct {
    const char* name;
    // std::function, unlike the bare pointer in CheckCase, can hold lambdas that capture the two
    // records.
    std::function<void()> check;
    std::string lines;
  } cases[] = {
      {"check", [&] { checkPhotoRecord(camera0); }, "[error]Camera no is Invalit = 0\n"},
      {"conversion", [&] { checkPhotoRecord(emoji); }, to_sjis},
      // The whole text, then the character that fails: each there and back.
      {"round_trip", [] { whyRoundTripChanges("a\xF0\x9F\x98\x80"); },
       to_sjis + back + to_sjis + back},
  };
  // In the round_trip case "a" converts without a log line, so the four lines are two for the
  // whole text and two for the emoji alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew in each pass, so the text compared holds the lines of this case only. The
    // result of the check is ignored here; the log is what counts.
    ScopedLogCapture cap;
    c.check();
    EXPECT_EQ(cap.text(), c.lines);
  }
}

}  // namespace
}  // namespace stores
}  // namespace fv
