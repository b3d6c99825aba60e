// UTF-8 <-> code page 932: the Windows table, byte lengths, the failure lines and
// their step codes.
#include "common/text/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/log.h"

namespace {

// The converted text, or the failure's line where a text was expected.
std::string textOf(const fv::Result<std::string>& converted) {
  return converted.ok() ? converted.value() : "(failed) " + converted.message();
}

// The line(s) a caller writes for a conversion: nothing when it succeeded.
std::string linesOf(const fv::Result<std::string>& converted) {
  fv::ScopedLogCapture cap;
  fv::logFailure(converted.status());
  return cap.text();
}

// A text in both encodings. Each row must convert exactly in either direction, so only characters
// with a one-to-one mapping belong in the table.
struct RoundTrip {
  const char* name;
  std::string utf8;
  std::string sjis;
};

// The rows the plain SHIFT_JIS table gets wrong are the reason for CP932.
const RoundTrip kRoundTrips[] = {
    {"ascii", "plan_A-01.jpg", "plan_A-01.jpg"},
    {"kanji", "\xe8\xa8\x88\xe7\x94\xbb", "\x8c\x76\x89\xe6"},       // 計画
    {"halfwidth_katakana", "\xef\xbd\xb1\xef\xbd\xb2", "\xb1\xb2"},  // ｱｲ: 1 byte each
    {"fullwidth_tilde", "\xef\xbd\x9e", "\x81\x60"},                 // U+FF5E
    {"parallel_to", "\xe2\x88\xa5", "\x81\x61"},                     // U+2225
    {"fullwidth_minus", "\xef\xbc\x8d", "\x81\x7c"},                 // U+FF0D
    {"nec_circled_one", "\xe2\x91\xa0", "\x87\x40"},                 // ①
    {"nec_kabushiki", "\xe3\x88\xb1", "\x87\x8a"},                   // ㈱
    {"backslash_stays", "a\\b", "a\\b"},                             // not the yen sign
    {"trail_byte_5c", "\xe8\xa1\xa8", "\x95\x5c"},                   // 表
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// The conversions write nothing themselves, whatever the outcome: their callers do.
TEST_P(RoundTripTest, ConvertsBothWaysWithoutALine) {
  fv::ScopedLogCapture cap;
  EXPECT_EQ(textOf(fv::strUTF8toSjis(GetParam().utf8)), GetParam().sjis);
  EXPECT_EQ(textOf(fv::strSjistoUTF8(GetParam().sjis)), GetParam().utf8);
  EXPECT_FALSE(fv::strUTF8toSjis("").ok());
  EXPECT_EQ(cap.text(), "");
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const RoundTrip& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Cp932, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SjisLengthTest, TwentySixKanjiAreFiftyTwoBytes) {
  std::string name;
  for (int i = 0; i < 26; ++i) name += "\xe5\x9c\xb0";  // 地
  EXPECT_EQ(textOf(fv::strUTF8toSjis(name)).size(), 52u);
}

// One failing input with its direction and the exact line it must log.
struct FailureCase {
  const char* name;
  bool to_sjis;
  std::string input;
  std::string line;
};

const FailureCase kFailures[] = {
    {"utf8_empty", true, "", "[error]Vistrel::strUTF8toSjis = 0,line = 1090\n"},
    {"utf8_invalid_sequence", true, "ab\xff", "[error]Vistrel::strUTF8toSjis = 84,line = 1097\n"},
    // Windows would write "?"; a changed name is refused instead.
    {"utf8_not_in_code_page", true, "caf\xc3\xa9",
     "[error]Vistrel::strUTF8toSjis = 84,line = 1118\n"},
    {"utf8_emoji", true, "\xf0\x9f\x98\x80", "[error]Vistrel::strUTF8toSjis = 84,line = 1118\n"},
    {"sjis_empty", false, "", "[error]Parqueta::strSjistoUTF8 = 0,line = 1174,Input = \n"},
    {"sjis_lone_lead_byte", false, "ab\x81",
     "[error]Parqueta::strSjistoUTF8 = 22,line = 1181,Input = ab\\x81\n"},
    {"sjis_invalid_pair", false, "\x81\x20x",
     "[error]Parqueta::strSjistoUTF8 = 84,line = 1181,Input = \\x81 x\n"},
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, FailsWithItsLine) {
  const FailureCase& c = GetParam();
  const fv::Result<std::string> out =
      c.to_sjis ? fv::strUTF8toSjis(c.input) : fv::strSjistoUTF8(c.input);
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(linesOf(out), c.line);
}

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Lines, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SjisLimitTest, SixteenBitLengthsBoundTheText) {
  EXPECT_EQ(textOf(fv::strUTF8toSjis(std::string(65534, 'a'))).size(), 65534u);
  EXPECT_EQ(linesOf(fv::strUTF8toSjis(std::string(65535, 'a'))),
            "[error]Vistrel::strUTF8toSjis = 7,line = 1097\n");
}

TEST(SjisStepCodesTest, VistrelReportsItsOwnCodes) {
  EXPECT_EQ(linesOf(fv::strUTF8toSjis("", fv::kVistrelUtf8ToSjisSteps)) +
                linesOf(fv::strUTF8toSjis("\xc3\xa9", fv::kVistrelUtf8ToSjisSteps)),
            "[error]Vistrel::strUTF8toSjis = 0,line = 1393\n"
            "[error]Vistrel::strUTF8toSjis = 84,line = 1421\n");
}

// A failed conversion must not leave its descriptor mid-sequence for the next text.
TEST(SjisStateTest, FailureDoesNotLeakIntoTheNextConversion) {
  EXPECT_FALSE(fv::strSjistoUTF8("x\x81").ok());  // ends inside a double-byte character
  EXPECT_EQ(textOf(fv::strSjistoUTF8("\x8c\x76\x89\xe6")), "\xe8\xa8\x88\xe7\x94\xbb");
  EXPECT_FALSE(fv::strUTF8toSjis("\xe8\xa8").ok());  // cut inside a UTF-8 sequence
  EXPECT_EQ(textOf(fv::strUTF8toSjis("\xef\xbd\xb1")), "\xb1");
}

// Each thread converts with its own descriptors.
TEST(SjisStateTest, ThreadsConvertSideBySide) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        if (textOf(fv::strSjistoUTF8("\x8c\x76\x89\xe6")) != "\xe8\xa8\x88\xe7\x94\xbb") ++bad[t];
        if (textOf(fv::strUTF8toSjis("\xef\xbd\xb1\xe2\x91\xa0")) != "\xb1\x87\x40") ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
