// The one table of the fourteen parameters against the members they are bound to.
#include "parqueta/logic/tile_generation_params.h"

#include <coil/stringutil.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a default text into a member the way the middleware's binding does.
struct ReadDefault {
  template <class T>
  void operator()(const char*, T& member, const char* text) const {
    EXPECT_TRUE(coil::stringTo(text, member)) << text;
  }
};

TEST(TileGenerationParamsTest, DefaultTextsGiveTheMembersDefaults) {
  parqueta::TileGenerationParams bound;
  bound.imageResize = 9;
  bound.offsetWidth = bound.offsetHeight = 9;
  bound.tileXCoordStart = bound.tileYCoordStart = 9;
  bound.zLvl18AltMin = bound.zLvl18AltMax = bound.zLvl19AltMin = bound.zLvl19AltMax = 9;
  bound.zLvl20AltMin = bound.zLvl20AltMax = bound.zLvl21AltMin = bound.zLvl21AltMax = 9;
  bound.viewAngle = 9;
  parqueta::bindTileParams(bound, ReadDefault());
  EXPECT_EQ(bound.imageResize, 1.0f);
  EXPECT_EQ(bound.offsetWidth, 0);
  EXPECT_EQ(bound.offsetHeight, 0);
  EXPECT_EQ(bound.tileXCoordStart, 0u);
  EXPECT_EQ(bound.tileYCoordStart, 0u);
  EXPECT_EQ(bound.zLvl18AltMin, 30);
  EXPECT_EQ(bound.zLvl18AltMax, 49);
  EXPECT_EQ(bound.zLvl19AltMin, 50);
  EXPECT_EQ(bound.zLvl19AltMax, 69);
  EXPECT_EQ(bound.zLvl20AltMin, 70);
  EXPECT_EQ(bound.zLvl20AltMax, 89);
  EXPECT_EQ(bound.zLvl21AltMin, 90);
  EXPECT_EQ(bound.zLvl21AltMax, 110);
  EXPECT_EQ(bound.viewAngle, 31.5);
}

TEST(TileGenerationParamsTest, EachNameIsBoundOnceInProfileOrder) {
  parqueta::TileGenerationParams p;
  std::vector<std::string> names;
  parqueta::bindTileParams(p, [&names](const char* name, auto&, const char* def) {
    names.push_back(name);
    EXPECT_NE(def, nullptr);
  });
  ASSERT_EQ(names.size(), parqueta::kTileParamCount);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], parqueta::kTileParamNames[i].name);
    // "01_..." to "14_...": the order the profile lists them in.
    EXPECT_EQ(std::stoi(names[i].substr(0, 2)), static_cast<int>(i + 1)) << names[i];
  }
  EXPECT_STREQ(parqueta::kTileParamNames[13].constraint, "0<x<=180.0");
  EXPECT_STREQ(parqueta::kTileParamNames[0].widget, "spin.0.1");
}

}  // namespace
