/*
 * Checks coil::Properties as a container and text reader, then how a component turns its text into
 * typed variables. The container tests cover building from an array, merging, loading lines and
 * cutting out a prefix. The binding tests hand a Properties to a Binder through setProperties,
 * then bind a name such as "v", which is looked up as "conf.default.v". Properties must be set
 * before the bind, since the value is read during that call.
 */
#include <coil/Properties.h>
#include <gtest/gtest.h>
#include <rtm/RTObject.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(PropertiesTest, ProfileArrayStopsAtFirstEmptyKeyAndKeepsOrder) {
  // The array is read as key and value pairs. An empty string in a key position ends it, so the
  // pair "x", "y" behind it must not appear; merely skipping the empty key would let "x" in.
  static const char* const profile[] = {"implementation_id",
                                        "Parqueta",
                                        "type_name",
                                        "Parqueta",
                                        "conf.default.01_Image_Resize",
                                        "1",
                                        "",
                                        "ignored",
                                        "x",
                                        "y"};
  coil::Properties p(profile);
  EXPECT_EQ(p.propertyNames(), (std::vector<std::string>{"implementation_id", "type_name",
                                                         "conf.default.01_Image_Resize"}));
  EXPECT_EQ(p.getProperty("type_name"), "Parqueta");
  EXPECT_FALSE(p.hasKey("x"));
  EXPECT_EQ(p.getProperty("missing", "fallback"), "fallback");
}

TEST(PropertiesTest, MergeLetsTheOtherWinAndAppendsNewKeys) {
  coil::Properties a;
  a.setProperty("k1", "a1");
  a.setProperty("k2", "a2");
  coil::Properties b;
  b.setProperty("k2", "b2");
  b.setProperty("k3", "b3");
  a.merge(b);
  EXPECT_EQ(a.getProperty("k1"), "a1");
  EXPECT_EQ(a.getProperty("k2"), "b2");
  EXPECT_EQ(a.propertyNames(), (std::vector<std::string>{"k1", "k2", "k3"}));
  // Indexing with an absent key creates the entry, so it can be assigned to.
  a["k4"] = "v4";
  EXPECT_EQ(a.getProperty("k4"), "v4");
}

TEST(PropertiesTest, LoadReadsKeyValueLinesSkipsCommentsAndBlanks) {
  // Named by the process: two suites that run at once would share one file.
  const std::string path =
      ::testing::TempDir() + "/rtm_props_test_" + std::to_string(::getpid()) + ".conf";
  {
    std::ofstream out(path);
    // Three of these six lines yield a pair: the address, the rate with its blanks trimmed, and
    // the connection, which uses "=" in place of ":". The line without a separator is dropped and
    // does not make load fail.
    out << "# the shipped settings\n"
           "\n"
           "corba.nameservers: 127.0.0.1:2809\n"
           "  exec_cxt.periodic.rate :  20  \n"
           "not a pair\n"
           "connect.Regento0.outX = Blendora0.inX\n";
  }
  coil::Properties p;
  ASSERT_TRUE(p.load(path));
  EXPECT_EQ(p.getProperty("corba.nameservers"), "127.0.0.1:2809");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "20");
  EXPECT_EQ(p.getProperty("connect.Regento0.outX"), "Blendora0.inX");
  EXPECT_EQ(p.size(), 3u);
  std::remove(path.c_str());
  // The file has just been removed, so load must report failure by its return value.
  EXPECT_FALSE(p.load(path));
}

TEST(PropertiesTest, LoadLineNeedsAKey) {
  coil::Properties p;
  // The first colon splits the line; later ones belong to the value, as addresses with a port
  // need.
  EXPECT_TRUE(p.loadLine("a.b: c:d"));
  EXPECT_EQ(p.getProperty("a.b"), "c:d");
  EXPECT_FALSE(p.loadLine(": value"));
  EXPECT_FALSE(p.loadLine("# comment: x"));
  EXPECT_FALSE(p.loadLine(""));
}

TEST(PropertiesTest, GetNodeStripsThePrefix) {
  coil::Properties p;
  p.setProperty("Parqueta.conf.default.a", "1");
  p.setProperty("Other.conf.default.a", "2");
  p.setProperty("Parqueta.conf.default.b", "3");
  // The prefix includes its trailing dot; the keys that remain are therefore "a" and "b", not ".a"
  // and ".b".
  const coil::Properties node = p.getNode("Parqueta.conf.default.");
  EXPECT_EQ(node.propertyNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(node.getProperty("b"), "3");
}

// A component that exposes bindParameter.
class Binder : public RTC::RTObject_impl {
 public:
  Binder() : RTC::RTObject_impl(nullptr) {}
  template <typename T>
  bool bind(const char* name, T& var, const char* def) {
    return bindParameter(name, var, def);
  }
};

struct BindRow {
  const char* configured;  // nullptr: not in the profile
  const char* def;
  // What the variable holds after the bind; for a failed bind, that is the value it had before.
  double expect;
  bool bound;
};

class BindParameterTest : public ::testing::TestWithParam<BindRow> {};

TEST_P(BindParameterTest, ReadsProfileOrFallsBackToDefault) {
  const BindRow& row = GetParam();
  Binder b;
  coil::Properties props;
  // A null pointer leaves the key out altogether, while "" stores an empty value. Both end in the
  // default.
  if (row.configured) props.setProperty("conf.default.v", row.configured);
  b.setProperties(props);
  // No default in the rows is -1, so finding it afterwards shows that the bind left the variable
  // untouched.
  double d = -1;
  EXPECT_EQ(b.bind("v", d, row.def), row.bound);
  EXPECT_DOUBLE_EQ(d, row.expect);
}

// A number must fill the whole text: "1.5x" gives the default 1, not 1.5, though blanks around " 3
// " are accepted. When neither the configured text nor the default converts, as with "bad" and
// "worse", the bind returns false.
INSTANTIATE_TEST_SUITE_P(
    Rows, BindParameterTest,
    ::testing::Values(BindRow{"2.5", "1", 2.5, true}, BindRow{nullptr, "31.5", 31.5, true},
                      BindRow{"abc", "1", 1.0, true}, BindRow{"1.5x", "1", 1.0, true},
                      BindRow{"", "7", 7.0, true}, BindRow{" 3 ", "1", 3.0, true},
                      BindRow{"bad", "worse", -1.0, false}));

TEST(BindParameterTypesTest, EachSupportedTypeRejectsWhatItCannotHold) {
  Binder b;
  coil::Properties props;
  props.setProperty("conf.default.neg", "-5");
  props.setProperty("conf.default.big", "70000");
  props.setProperty("conf.default.u32", "4294967294");
  props.setProperty("conf.default.on", "On");
  props.setProperty("conf.default.text", "Off");
  props.setProperty("conf.default.f", "0.25");
  b.setProperties(props);

  unsigned int u = 0;
  // The bind still returns true when the configured text is refused, because the default was
  // usable.
  EXPECT_TRUE(b.bind("neg", u, "9"));
  EXPECT_EQ(u, 9u);  // a negative text is no unsigned value
  int i = 0;
  EXPECT_TRUE(b.bind("neg", i, "9"));
  EXPECT_EQ(i, -5);
  unsigned short us = 0;
  // 70000 is above the 65535 an unsigned short holds and the 32767 of a short, so both take their
  // defaults rather than a wrapped value.
  EXPECT_TRUE(b.bind("big", us, "640"));
  EXPECT_EQ(us, 640);  // out of range
  short s = 0;
  EXPECT_TRUE(b.bind("big", s, "1"));
  EXPECT_EQ(s, 1);
  unsigned long ul = 0;
  // 4294967294 is above the largest 32-bit signed value, 2147483647, so it must not pass through
  // an int.
  EXPECT_TRUE(b.bind("u32", ul, "0"));
  EXPECT_EQ(ul, 4294967294ul);
  bool flag = false;
  // The default is false, so a true flag can come from nowhere but the configured "On".
  EXPECT_TRUE(b.bind("on", flag, "false"));
  EXPECT_TRUE(flag);
  std::string text;
  // For a string the same kind of word stays plain text and is not read as a switch.
  EXPECT_TRUE(b.bind("text", text, "On"));
  EXPECT_EQ(text, "Off");
  float f = 0;
  EXPECT_TRUE(b.bind("f", f, "1"));
  EXPECT_FLOAT_EQ(f, 0.25f);
  std::string missing;
  EXPECT_TRUE(b.bind("missing", missing, "On"));
  EXPECT_EQ(missing, "On");
}

}  // namespace
