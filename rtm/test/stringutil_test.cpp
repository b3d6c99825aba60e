/*
 * Pins down the text helpers: trimming, the two ways of splitting, and conversions that accept a
 * whole text or refuse it.
 */
#include <coil/stringutil.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

// split keeps empty pieces, even a single one for an empty text, while splitList trims each piece
// and drops the empty ones.
TEST(StringUtil, TrimAndSplitKeepTheirRules) {
  EXPECT_EQ(coil::trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(coil::trim(" \t\r\n"), "");
  EXPECT_EQ(coil::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(coil::split("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(coil::split("a/b/", '/'), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(coil::splitList(" a , ,b ,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(coil::splitList("  ").empty());
}

struct UnsignedCase {
  const char* text;
  bool ok;
  unsigned int value;
};

class StringToUnsigned : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(StringToUnsigned, RefusesWhatWouldWrap) {
  const UnsignedCase& c = GetParam();
  // The 7 shows whether a refused text leaves the output untouched.
  unsigned int out = 7;
  EXPECT_EQ(coil::stringTo(c.text, out), c.ok) << c.text;
  EXPECT_EQ(out, c.ok ? c.value : 7u) << c.text;
}

// 4294967295 is the largest 32-bit value; one more would wrap to 0, and "-1" would wrap to that
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, StringToUnsigned,
    ::testing::Values(UnsignedCase{"0", true, 0}, UnsignedCase{" 42 ", true, 42},
                      UnsignedCase{"4294967295", true, 4294967295u},
                      UnsignedCase{"4294967296", false, 0}, UnsignedCase{"-1", false, 0},
                      UnsignedCase{"+1", false, 0}, UnsignedCase{"", false, 0},
                      UnsignedCase{"12abc", false, 0}, UnsignedCase{"1.5", false, 0},
                      UnsignedCase{"0x10", false, 0}));

TEST(StringUtil, SignedRealAndBoolConversions) {
  short s = 0;
  EXPECT_TRUE(coil::stringTo("-32768", s));
  EXPECT_EQ(s, -32768);
  EXPECT_FALSE(coil::stringTo("32768", s));
  double d = 0;
  EXPECT_TRUE(coil::stringTo(" 36.085 ", d));
  EXPECT_DOUBLE_EQ(d, 36.085);
  EXPECT_FALSE(coil::stringTo("1e999", d));
  EXPECT_FALSE(coil::stringTo("nan", d));
  float f = 0;
  // 1e300 fits a double but not a float, so the range check depends on the target type.
  EXPECT_FALSE(coil::stringTo("1e300", f));
  bool b = false;
  // Testing b as well as the result shows that the value was stored, not merely accepted.
  for (const char* yes : {"1", "TRUE", "Yes", " on "}) {
    EXPECT_TRUE(coil::stringTo(yes, b) && b) << yes;
  }
  for (const char* no : {"0", "false", "NO", "off"}) {
    EXPECT_TRUE(coil::stringTo(no, b) && !b) << no;
  }
  EXPECT_FALSE(coil::stringTo("maybe", b));
  EXPECT_TRUE(coil::isTrue("YES"));
  // isTrue has no way to report a bad text, so "maybe" counts as false.
  EXPECT_FALSE(coil::isTrue("maybe"));
  EXPECT_FALSE(coil::isTrue("NO"));
}

}  // namespace
