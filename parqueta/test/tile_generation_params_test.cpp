// The one table of the fifteen parameters against the members they are bound to.
#include "parqueta/logic/tile_generation_params.h"

#include <coil/stringutil.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fv {
namespace parqueta {
namespace {

// Reads a default text into a member the way the middleware's binding does.
struct ReadDefault {
  // A template, because bindTileParams passes members of several types and stringTo converts to
  // the type of the member it is given.
  template <class T>
  void operator()(const char*, T& member, const char* text) const {
    EXPECT_TRUE(coil::stringTo(text, member)) << text;
  }
};

TEST(TileGenerationParamsTest, DefaultTextsGiveTheMembersDefaults) {
  parqueta::TileGenerationParams bound;
  // Every member first gets 9, which is none of the defaults checked below, so a parameter that
  // bindTileParams skips stays at 9 and fails instead of passing on its constructor default.
  bound.image_resize = 9;
  bound.offset_width = bound.offset_height = 9;
  bound.tile_x_coord_start = bound.tile_y_coord_start = 9;
  bound.z_lvl18_alt_min = bound.z_lvl18_alt_max = bound.z_lvl19_alt_min = bound.z_lvl19_alt_max = 9;
  bound.z_lvl20_alt_min = bound.z_lvl20_alt_max = bound.z_lvl21_alt_min = bound.z_lvl21_alt_max = 9;
  bound.view_angle = 9;
  bound.max_image_pixels = 9;
  parqueta::bindTileParams(bound, ReadDefault());
  // Exact comparison works for the floating-point members too, since 1.0 and 31.5 have exact
  // binary forms.
  EXPECT_EQ(bound.image_resize, 1.0f);
  EXPECT_EQ(bound.offset_width, 0);
  EXPECT_EQ(bound.offset_height, 0);
  EXPECT_EQ(bound.tile_x_coord_start, 0u);
  EXPECT_EQ(bound.tile_y_coord_start, 0u);
  EXPECT_EQ(bound.z_lvl18_alt_min, 30);
  EXPECT_EQ(bound.z_lvl18_alt_max, 49);
  EXPECT_EQ(bound.z_lvl19_alt_min, 50);
  EXPECT_EQ(bound.z_lvl19_alt_max, 69);
  EXPECT_EQ(bound.z_lvl20_alt_min, 70);
  EXPECT_EQ(bound.z_lvl20_alt_max, 89);
  EXPECT_EQ(bound.z_lvl21_alt_min, 90);
  EXPECT_EQ(bound.z_lvl21_alt_max, 110);
  EXPECT_EQ(bound.view_angle, 31.5);
  EXPECT_EQ(bound.max_image_pixels, 100000000u);
}

TEST(TileGenerationParamsTest, EachNameIsBoundOnceInProfileOrder) {
  parqueta::TileGenerationParams p;
  std::vector<std::string> names;
  parqueta::bindTileParams(p, [&names](const char* name, auto&, const char* def) {
    names.push_back(name);
    EXPECT_NE(def, nullptr);
  });
  // Stops on a wrong count, because the loop indexes kTileParamNames with the same i and would
  // read past its end if too many names were bound.
  ASSERT_EQ(names.size(), parqueta::kTileParamCount);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], parqueta::kTileParamNames[i].name);
    // "01_..." to "15_...": the order the profile lists them in.
    EXPECT_EQ(std::stoi(names[i].substr(0, 2)), static_cast<int>(i + 1)) << names[i];
  }
  EXPECT_STREQ(parqueta::kTileParamNames[13].constraint, "0<x<=180.0");
  EXPECT_STREQ(parqueta::kTileParamNames[0].widget, "spin.0.1");
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
