/*
 * Tests how paths stored as CP932 bytes become UTF-8 text for the log and local file names under
 * the configured root. The fixture sets that root, and the cases then cover plain decoding, the
 * log form, and the checks on a record's folder and file name. A last case runs similar checks on
 * input that is already UTF-8.
 */
#include "common/code_page_path.h"

#include <gtest/gtest.h>

#include "common/paths.h"

namespace fv {
namespace {

// CP932 bytes of the names a field team gives: "圃場調査", "ソフト" (its second byte
// 0x5C is a backslash to a byte-wise look) and "表".
const std::string kSurvey = "\x95\xDE\x8F\xEA\x92\xB2\x8D\xB8";
const std::string kSoft = "\x83\x5C\x83\x74\x83\x67";
// Ends in 0x5C too, so a byte-wise check of this name would see a separator just before ".png".
const std::string kTable = "\x95\x5C";

// The root is shared state, so it is set before each test and put back afterwards.
class CodePagePathTest : public ::testing::Test {
 protected:
  void SetUp() override { setCRoot("/srv/fv/"); }
  void TearDown() override { setCRoot(""); }
};

TEST_F(CodePagePathTest, SystemPathIsDecodedAndMapped) {
  EXPECT_EQ(codePageLocalPath("c:/DBRelateData/MapData/Tile/" + kSurvey + "/a.png"),
            std::optional<std::string>("/srv/fv/DBRelateData/MapData/Tile/圃場調査/a.png"));
  EXPECT_EQ(codePageLocalPath("resize.jpg"), std::optional<std::string>("resize.jpg"));
  EXPECT_EQ(codePageLocalPath("c:/\x82"), std::nullopt);  // a lead byte with no second
}

TEST_F(CodePagePathTest, LogFormIsUtf8OrEscapedBytes) {
  EXPECT_EQ(codePageForLog(kSurvey), "圃場調査");
  EXPECT_EQ(codePageForLog(""), "");
  // 0x0A cannot be the second byte after the lead byte 0x82, so the text takes the escaped form:
  // "ab" stays readable and the newline cannot split a log line.
  EXPECT_EQ(codePageForLog("ab\x82\n"), "ab\\x82\\x0A");
}

struct RecordFileCase {
  std::string folder;
  std::string name;
  RecordFile::Problem problem;
  std::string shown;
  std::string local;
};

// A refused record still gets its full path in `shown`, for the log, but an empty `local`.
TEST_F(CodePagePathTest, RecordFilesAreCheckedOnTheirCharacters) {
  using P = RecordFile::Problem;
  const RecordFileCase cases[] = {
      {kSurvey + "/" + kSoft, kTable + ".png", P::kNone,
       "c:/DBRelateData/MapData/Tile/圃場調査/ソフト/表.png",
       "/srv/fv/DBRelateData/MapData/Tile/圃場調査/ソフト/表.png"},
      {"", "a.png", P::kNone, "c:/DBRelateData/MapData/Tile//a.png",
       "/srv/fv/DBRelateData/MapData/Tile//a.png"},
      {"../" + kSurvey, "a.png", P::kOutsideRoot, "c:/DBRelateData/MapData/Tile/../圃場調査/a.png",
       ""},
      {"/etc", "a.png", P::kOutsideRoot, "c:/DBRelateData/MapData/Tile//etc/a.png", ""},
      {kSurvey, "x/a.png", P::kOutsideRoot, "c:/DBRelateData/MapData/Tile/圃場調査/x/a.png", ""},
      {kSurvey, "..", P::kOutsideRoot, "c:/DBRelateData/MapData/Tile/圃場調査/..", ""},
      {"\x82", "a.png", P::kNotCodePage, "c:/DBRelateData/MapData/Tile/\\x82/a.png", ""},
  };
  for (const RecordFileCase& c : cases) {
    const RecordFile file = recordFile(kTileRoot, c.folder, c.name);
    // The streamed path tells which row failed, as the loop goes on after a failed EXPECT.
    EXPECT_EQ(file.problem, c.problem) << c.shown;
    EXPECT_EQ(file.shown, c.shown);
    EXPECT_EQ(file.local, c.local) << c.shown;
  }
}

// Texts that are UTF-8 already are checked and mapped as they are: decoded once more
// they would be read as CP932 bytes.
TEST_F(CodePagePathTest, Utf8RecordFilesAreNotDecodedAgain) {
  const RecordFile file = utf8RecordFile(kTileRoot, "圃場調査/ソフト", "表.png");
  EXPECT_EQ(file.problem, RecordFile::Problem::kNone);
  EXPECT_EQ(file.shown, "c:/DBRelateData/MapData/Tile/圃場調査/ソフト/表.png");
  EXPECT_EQ(file.local, "/srv/fv/DBRelateData/MapData/Tile/圃場調査/ソフト/表.png");
  // The ".." here follows a valid component, so checking only the start of the folder would miss
  // it.
  EXPECT_EQ(utf8RecordFile(kTileRoot, "圃場調査/..", "表.png").problem,
            RecordFile::Problem::kOutsideRoot);
  EXPECT_EQ(utf8RecordFile(kTileRoot, "圃場調査", "ソ/表.png").problem,
            RecordFile::Problem::kOutsideRoot);
  EXPECT_EQ(utf8LocalPath("c:/DBRelateData/圃場調査"), "/srv/fv/DBRelateData/圃場調査");
}

}  // namespace
}  // namespace fv
