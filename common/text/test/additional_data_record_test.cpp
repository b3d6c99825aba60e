// The record text of a photograph: strReprToJson, reading, the eleven checks with
// their lines in order, and the values of the wrong kind.
#include "common/text/additional_data_record.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/log.h"
#include "common/text/repr_json.h"

namespace {

// The reading as its callers do it: the record, then the refusal's line written.
fv::RecordReadStatus readAndLog(const std::string& text, fv::AdditionalDataRecord& record,
                                const fv::RecordReadOptions& options = fv::RecordReadOptions()) {
  // The reading itself writes nothing and only returns a status, so a caller that wants the line
  // in the log has to pass that status on.
  const fv::RecordReadStatus status = fv::readAdditionalDataRecord(text, record, options);
  // A successful status writes nothing here, and neither does a failure whose reason is empty, so
  // a test can compare the captured text directly with the expected line.
  fv::logFailure(status.status());
  return status;
}

TEST(StrReprToJsonTest, SubstitutesQuotesMarkersAndTheFirstU) {
  // Three changes show in the result: each single quote becomes a double one, the u after a space
  // goes, and so does the u right behind the opening brace, which no space precedes.
  EXPECT_EQ(fv::strReprToJson("{u'a': u'b', u'n': 5}"), "{\"a\": \"b\", \"n\": 5}");
  // A value with " u" inside loses the u; the substitutions know nothing of quoting.
  EXPECT_EQ(fv::strReprToJson("{u'p': u'run up'}"), "{\"p\": \"run p\"}");
  // Plain JSON loses its first key's opening quote.
  EXPECT_EQ(fv::strReprToJson("{\"a\": 1}"), "{a\": 1}");
  // Texts too short to have a character behind the brace come back unchanged instead of being
  // indexed past their end.
  EXPECT_EQ(fv::strReprToJson(""), "");
  EXPECT_EQ(fv::strReprToJson("{"), "{");
}

// A record text as the store writes it; values are the literal texts of the entries.
using Fields = std::map<std::string, std::string>;

// A record that passes every check, so a test that changes one entry knows that entry to be the
// cause of a failure. Text values carry their own u'...' quoting and numbers stand bare, since
// recordText() copies them as they are. The image size is the largest one accepted, 4000 by 3000.
Fields goodFields() {
  return {{"file_name", "u'IMG_0001.jpg'"},
          {"folder_path", "u'2024/plan1'"},
          {"image_width", "4000"},
          {"image_height", "3000"},
          {"robot_identifier", "u'drone-7'"},
          {"camera_no", "1"},
          {"latitude", "35.681236"},
          {"longitude", "139.767125"},
          {"altitude", "40.5"},
          {"direction", "90.0"},
          {"pitch", "-10.5"},
          {"roll", "0.0"},
          {"shooting_time", "u'20240105103000'"},
          {"shooting_plan_name", "u'plan1'"}};
}

// Entries come out in the key order of the map, not in the order goodFields() lists them: altitude
// first, then camera_no. The order in which checks fail therefore can't come from the order of the
// text.
std::string recordText(const Fields& fields) {
  std::string text = "{";
  for (const auto& [key, value] : fields) {
    // Only the opening brace is there before the first entry, so a size above 1 means an entry
    // precedes this one and needs the separator. Entries a = 5 and b = 6 give {u'a': 5, u'b': 6}.
    if (text.size() > 1) text += ", ";
    text += "u'" + key + "': " + value;
  }
  return text + "}";
}

// A good record with one entry replaced. An empty value removes the entry altogether, so a field
// that is present but holds an empty text has to be passed as u''.
std::string with(const std::string& key, const std::string& value) {
  Fields f = goodFields();
  if (value.empty()) {
    f.erase(key);
  } else {
    f[key] = value;
  }
  return recordText(f);
}

// Image size and camera number both bad: only the earlier check speaks.
std::string twoBad() {
  Fields f = goodFields();
  f["image_width"] = "4001";
  f["camera_no"] = "0";
  return recordText(f);
}

// Counts copies of a whole string, because the fill constructor of std::string repeats a single
// char and a kanji takes three of them in UTF-8.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AdditionalDataRecordTest, ReadsEveryFieldOfAGoodRecord) {
  fv::ScopedLogCapture cap;
  fv::AdditionalDataRecord r;
  // The assertion ends the test on a failed reading, since comparing the fields of a record that
  // was not stored would only add noise.
  ASSERT_TRUE(fv::readAdditionalDataRecord(recordText(goodFields()), r).ok());
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(r.file_name, "IMG_0001.jpg");
  EXPECT_EQ(r.folder_path, "2024/plan1");
  EXPECT_EQ(r.image_width, 4000);
  EXPECT_EQ(r.image_height, 3000);
  EXPECT_EQ(r.robot_identifier, "drone-7");
  EXPECT_EQ(r.camera_no, 1);
  EXPECT_DOUBLE_EQ(r.latitude, 35.681236);
  EXPECT_DOUBLE_EQ(r.longitude, 139.767125);
  EXPECT_DOUBLE_EQ(r.altitude, 40.5);
  EXPECT_FLOAT_EQ(r.direction, 90.0f);
  EXPECT_FLOAT_EQ(r.pitch, -10.5f);
  EXPECT_EQ(r.shooting_time, "20240105103000");
  EXPECT_EQ(r.shooting_plan_name, "plan1");
}

TEST(AdditionalDataRecordTest, KeepsJapaneseNamesInTheLocalCodePage) {
  fv::AdditionalDataRecord r;
  // The two kanji are six bytes in the UTF-8 input and four in the stored name, so the expected
  // value is spelt in code page bytes.
  ASSERT_TRUE(
      fv::readAdditionalDataRecord(with("shooting_plan_name", "u'\xe8\xa8\x88\xe7\x94\xbb'"), r)
          .ok());
  EXPECT_EQ(r.shooting_plan_name, "\x8c\x76\x89\xe6");
}

// One row of the table: a record text and what reading it must give. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores only.
struct CheckCase {
  const char* name;
  std::string text;
  bool ok;
  std::string lines;  // everything the reading writes
};

// Has to stay above kChecks, whose rows copy it: both are initialised at run time, in the order of
// their definitions.
const std::string kKanji = "\xe5\x9c\xb0";  // 2 bytes in the local code page

// Limits are probed on both sides, such as 50 and 51 bytes. Twenty-five kanji are 75 bytes in
// UTF-8 but 50 in the code page and pass, while 26 fail as 52, which shows which bytes are
// counted. A width of 65636 would be 100 if cut to 16 bits and would then pass, so it must be
// checked at full width. The real 255.9 becomes 255, the highest camera number accepted.
const CheckCase kChecks[] = {
    {"file_name_50", with("file_name", "u'" + std::string(50, 'f') + "'"), true, ""},
    {"file_name_51", with("file_name", "u'" + std::string(51, 'f') + "'"), false,
     "[error]Filename is Invalit = 51\n"},
    {"file_name_26_kanji", with("file_name", "u'" + repeat(kKanji, 26) + "'"), false,
     "[error]Filename is Invalit = 52\n"},
    {"file_name_25_kanji", with("file_name", "u'" + repeat(kKanji, 25) + "'"), true, ""},
    {"file_name_missing", with("file_name", ""), false,
     "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n"},
    {"folder_path_51", with("folder_path", "u'" + std::string(51, 'd') + "'"), false,
     "[error]FolderPath is Invalit = 51\n"},
    {"size_4000x3000", recordText(goodFields()), true, ""},
    {"width_4001", with("image_width", "4001"), false,
     "[error]Image Size is Invalit = 4001, 3000\n"},
    {"height_3001", with("image_height", "3001"), false,
     "[error]Image Size is Invalit = 4000, 3001\n"},
    {"width_65636_not_100", with("image_width", "65636"), false,
     "[error]Image Size is Invalit = 65636, 3000\n"},
    {"width_0", with("image_width", "0"), false, "[error]Image Size is Invalit = 0, 3000\n"},
    {"robot_16", with("robot_identifier", "u'" + std::string(16, 'r') + "'"), false,
     "[error]Robot identifier is Invalit = 16\n"},
    {"camera_0", with("camera_no", "0"), false, "[error]Camera no is Invalit = 0\n"},
    {"camera_256", with("camera_no", "256"), false, "[error]Camera no is Invalit = 256\n"},
    {"camera_255", with("camera_no", "255"), true, ""},
    {"latitude_0", with("latitude", "0.0"), false, "[error]Latitude is Invalit = 0\n"},
    {"longitude_0", with("longitude", "0"), false, "[error]Longitude is Invalit = 0\n"},
    {"altitude_0", with("altitude", "0"), true, ""},
    {"altitude_negative", with("altitude", "-3.5"), true, ""},
    {"direction_360", with("direction", "360"), true, ""},
    {"direction_360_5", with("direction", "360.5"), false, "[error]Direction is Invalit = 360.5\n"},
    {"direction_negative", with("direction", "-1"), false, "[error]Direction is Invalit = -1\n"},
    {"pitch_minus_180", with("pitch", "-180"), true, ""},
    {"pitch_180_5", with("pitch", "180.5"), false, "[error]Pitch angle is Invalit = 180.5\n"},
    {"roll_minus_181", with("roll", "-181"), false, "[error]Roll angle is Invalit = -181\n"},
    {"plan_30", with("shooting_plan_name", "u'" + std::string(30, 'p') + "'"), true, ""},
    {"plan_31", with("shooting_plan_name", "u'" + std::string(31, 'p') + "'"), false,
     "[error]Shooting plan name is Invalit = 31\n"},
    // Only the conversion line: an empty text is not a length the checks see.
    {"shooting_time_empty", with("shooting_time", "u''"), false,
     "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n"},
    // The first failing check is the only one reported.
    {"first_check_wins", twoBad(), false, "[error]Image Size is Invalit = 4001, 3000\n"},
    {"plain_json", "{\"file_name\": \"a.jpg\"}", false,
     "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n"},
    {"not_a_dictionary", "[1, 2]", false, "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n"},
    {"empty_text", "", false, ""},
    // Numbers where a text is expected are their decimal text; reals are truncated
    // for unsigned integers; true counts as 1.
    {"number_as_text", with("robot_identifier", "12345"), true, ""},
    {"real_truncated", with("camera_no", "255.9"), true, ""},
    {"true_is_one", with("camera_no", "true"), true, ""},
};

// Adds nothing to the GoogleTest base but the row type, which GetParam() hands to the test body.
class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, FailsWithOnlyTheFirstFailingLine) {
  const CheckCase& c = GetParam();
  fv::ScopedLogCapture cap;
  fv::AdditionalDataRecord r;
  // A marker that no row's file name matches, so a failed reading that had touched this field
  // would show at the end.
  r.file_name = "before";
  const fv::RecordReadStatus status = fv::readAdditionalDataRecord(c.text, r);
  EXPECT_EQ(status.ok(), c.ok);
  EXPECT_EQ(cap.text(), "") << "the reader writes nothing itself";
  // The capture was still empty after the reading, so what it holds from here on comes from this
  // call alone.
  fv::logFailure(status.status());
  EXPECT_EQ(cap.text(), c.lines);
  // The reason is the one line, without its end of line.
  EXPECT_EQ(status.reason.empty() ? std::string() : status.reason + "\n", c.lines);
  if (!c.ok) {
    EXPECT_EQ(r.file_name, "before") << "a failed record must not be stored";
  }
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.name; }

// The lambda replaces the default numbering with the row's name, giving for instance
// Rows/CheckTest.FailsWithOnlyTheFirstFailingLine/camera_0, which can be picked out with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Rows, CheckTest, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// Empties one text field at a time while the camera number is bad as well, which shows that text
// conversion is settled before the numeric checks.
TEST(AdditionalDataRecordTest, TextFieldsFailInTheirOrder) {
  struct Row {
    const char* key;
    fv::RecordFailure failure;
  };
  const Row rows[] = {{"file_name", fv::RecordFailure::kFileName},
                      {"folder_path", fv::RecordFailure::kFolderPath},
                      {"robot_identifier", fv::RecordFailure::kRobotIdentifier},
                      {"shooting_time", fv::RecordFailure::kShootingTime},
                      {"shooting_plan_name", fv::RecordFailure::kShootingPlanName}};
  for (const Row& row : rows) {
    // A fresh capture for each row; a shared one would still hold the lines of the rows before it.
    fv::ScopedLogCapture cap;
    fv::AdditionalDataRecord r;
    Fields f = goodFields();
    f[row.key] = "u''";
    f["camera_no"] = "0";  // a later check would fail too; the text comes first
    const fv::RecordReadStatus status = readAndLog(recordText(f), r);
    // The written line is the same for all five fields, so the failure value is the only thing
    // that tells which field was at fault.
    EXPECT_EQ(status.failure, row.failure) << row.key;
    EXPECT_EQ(status.reason, "[error]Vistrel::strUTF8toSjis = 0,line = 1090") << row.key;
    EXPECT_EQ(cap.text(), "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n") << row.key;
  }
}

TEST(AdditionalDataRecordTest, ValuesOfTheWrongKindFailWithoutALine) {
  // Containers where a text or a real is expected, quoted digits where a number is, and integers
  // outside the unsigned 32-bit range: -1 lies below it and 4294967296 is one more than its
  // maximum, 4294967295. The opposite case, a bare number for a text field, is accepted in
  // kChecks.
  const std::string texts[] = {
      with("file_name", "{u'x': 1}"),
      with("folder_path", "[1]"),
      with("image_width", "u'4000'"),
      with("image_height", "-1"),
      with("camera_no", "4294967296"),
      with("latitude", "u'35.1'"),
      with("roll", "{}"),
  };
  for (const std::string& text : texts) {
    fv::ScopedLogCapture cap;
    fv::AdditionalDataRecord r;
    const fv::RecordReadStatus status = readAndLog(text, r);
    EXPECT_EQ(status.failure, fv::RecordFailure::kWrongKind) << text;
    // The explanation is in what, while reason stays empty; that is why logFailure() has nothing
    // to write for these records.
    EXPECT_FALSE(status.what.empty());
    EXPECT_EQ(status.reason, "") << text;
    EXPECT_EQ(cap.text(), "") << text;
  }
}

// A record text nested 1,000 or 100,000 deep is refused by the JSON reader: a failed
// record with the reason in `what`, never an exception out of the reading.
TEST(AdditionalDataRecordTest, DeeplyNestedTextsAreUnreadableWithoutAnException) {
  // Two texts close every bracket and the last closes none. All three must report the depth, so
  // the limit has to stop the reader before it reaches the missing end.
  const std::string texts[] = {
      with("file_name", std::string(1000, '[') + std::string(1000, ']')),
      with("roll", std::string(100000, '[') + std::string(100000, ']')),
      "{u'file_name': " + std::string(100000, '['),
  };
  for (const std::string& text : texts) {
    fv::ScopedLogCapture cap;
    fv::AdditionalDataRecord r;
    // Declared outside the assertion because ASSERT_NO_THROW wraps its statement in a block of its
    // own, and the status is needed after it.
    fv::RecordReadStatus status;
    ASSERT_NO_THROW(status = readAndLog(text, r));
    EXPECT_EQ(status.failure, fv::RecordFailure::kUnreadable);
    EXPECT_EQ(status.what, "nested deeper than 64 levels");
    EXPECT_EQ(status.reason, "");
    EXPECT_EQ(cap.text(), "");
    // Compares the whole record with a default one, so a value left behind in any compared field
    // would fail the test.
    EXPECT_EQ(r, fv::AdditionalDataRecord());
  }
}

TEST(AdditionalDataRecordTest, CrawlerReadingSkipsShootingTimeAndNamesThePlanCheckItsWay) {
  fv::RecordReadOptions crawler;
  // With the default options the missing shooting_time below would fail as an empty text; this
  // switch lets the same record pass and leaves the field empty.
  crawler.read_shooting_time = false;
  // Only the beginning of the line is configurable; the reader appends the byte length, here 31.
  crawler.plan_name_line = "[error]Shooting plan is Invalit = ";
  // One capture spans both readings, so the final comparison also proves that the successful first
  // one wrote nothing.
  fv::ScopedLogCapture cap;
  fv::AdditionalDataRecord r;
  EXPECT_TRUE(readAndLog(with("shooting_time", ""), r, crawler).ok());
  EXPECT_EQ(r.shooting_time, "");
  const fv::RecordReadStatus status =
      readAndLog(with("shooting_plan_name", "u'" + std::string(31, 'p') + "'"), r, crawler);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason, "[error]Shooting plan is Invalit = 31");
  EXPECT_EQ(cap.text(), "[error]Shooting plan is Invalit = 31\n");
}

}  // namespace
