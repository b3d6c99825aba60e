/*
 * Checks how a slash-separated path becomes a CosNaming name, and which enclosing contexts are
 * derived from the same kind of path.
 */
#include <gtest/gtest.h>
#include <rtm/NamingPath.h>

namespace {

// The dot separates id from kind; a component without a dot gets an empty kind.
TEST(NamingPathTest, PathTurnsIntoIdKindPairs) {
  const CosNaming::Name n =
      rtm::toName("Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile");
  ASSERT_EQ(n.length(), 3u);
  EXPECT_STREQ(n[0].id, "Parqueta0");
  EXPECT_STREQ(n[0].kind, "rtc");
  EXPECT_STREQ(n[1].id, "TileGenerateReqServ");
  EXPECT_STREQ(n[1].kind, "port");
  EXPECT_STREQ(n[2].id, "TileGenerateReqMakeTile");
  EXPECT_STREQ(n[2].kind, "");
  const CosNaming::Name in = rtm::toName("Blendora0.rtc/inCrawlerGpsDataDB.inport");
  ASSERT_EQ(in.length(), 2u);
  EXPECT_STREQ(in[1].id, "inCrawlerGpsDataDB");
  EXPECT_STREQ(in[1].kind, "inport");
}

// Empty components stay where they are, except after the last '/'.
TEST(NamingPathTest, EmptyComponentsOnlyAtTheEndAreDropped) {
  struct Row {
    const char* path;
    std::vector<std::string> ids;
  };
  // "A.rtc//" has the components "A.rtc", "" and "", and loses only the last; a leading or inner
  // empty one keeps its position.
  const Row rows[] = {
      {"", {}},
      {"A.rtc/", {"A"}},
      {"A.rtc//", {"A", ""}},
      {"/A.rtc", {"", "A"}},
      {"A.rtc//control", {"A", "", "control"}},
  };
  for (const auto& row : rows) {
    const CosNaming::Name n = rtm::toName(row.path);
    std::vector<std::string> ids;
    for (CORBA::ULong i = 0; i < n.length(); ++i) ids.push_back(n[i].id.in());
    EXPECT_EQ(ids, row.ids) << row.path;
  }
}

// The last component is the bound object itself, so it is left out: "A.rtc/B.port/C" gives two
// contexts and "top" gives none.
TEST(NamingPathTest, EnclosingContextsComeDeepestFirst) {
  EXPECT_EQ(rtm::enclosingContexts("A.rtc/B.port/C"),
            (std::vector<std::string>{"A.rtc/B.port", "A.rtc"}));
  EXPECT_EQ(rtm::enclosingContexts("A.rtc/control"), (std::vector<std::string>{"A.rtc"}));
  EXPECT_TRUE(rtm::enclosingContexts("top").empty());
}

}  // namespace
