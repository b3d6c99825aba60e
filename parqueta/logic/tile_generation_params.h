// The component's configuration set ("default"): fourteen parameters, each bound by
// its name to one member below. The table kTileParamNames is the one place for each
// parameter's name, default, editor widget and allowed range (the profile's
// "conf.default.", "conf.__widget__." and "conf.__constraints__." keys).
//
// Thread-safety: plain data. The middleware writes the members on configuration
// updates from the execution thread, between cycles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parqueta {

struct TileGenerationParams {
  float imageResize = 1.0f;      // 01_Image_Resize: scale before cutting
  int32_t offsetWidth = 0;       // 02_Offset_Width: x of the first column of cells
  int32_t offsetHeight = 0;      // 03_Offset_Height: y of the first row
  uint32_t tileXCoordStart = 0;  // 04_TileX_Coord_Start: X code of the first column
  uint32_t tileYCoordStart = 0;  // 05_TileY_Coord_Start: Y code of the first row
  int32_t zLvl18AltMin = 30;     // 06..13: camera altitude band of each zoom level
  int32_t zLvl18AltMax = 49;
  int32_t zLvl19AltMin = 50;
  int32_t zLvl19AltMax = 69;
  int32_t zLvl20AltMin = 70;
  int32_t zLvl20AltMax = 89;
  int32_t zLvl21AltMin = 90;
  int32_t zLvl21AltMax = 110;
  double viewAngle = 31.5;  // 14_View_Angle: full view angle of the camera, degrees
};

struct TileParamEntry {
  const char* name;
  const char* defaultValue;
  const char* widget;
  const char* constraint;
};

constexpr size_t kTileParamCount = 14;

// In the order of the profile.
extern const TileParamEntry kTileParamNames[kTileParamCount];

// Calls bind(name, member, defaultText) for each parameter in table order, with
// `member` the matching field of `params` (float&, int32_t&, uint32_t& or double&).
template <class Bind>
void bindTileParams(TileGenerationParams& p, Bind&& bind) {
  const TileParamEntry* s = kTileParamNames;
  bind(s[0].name, p.imageResize, s[0].defaultValue);
  bind(s[1].name, p.offsetWidth, s[1].defaultValue);
  bind(s[2].name, p.offsetHeight, s[2].defaultValue);
  bind(s[3].name, p.tileXCoordStart, s[3].defaultValue);
  bind(s[4].name, p.tileYCoordStart, s[4].defaultValue);
  bind(s[5].name, p.zLvl18AltMin, s[5].defaultValue);
  bind(s[6].name, p.zLvl18AltMax, s[6].defaultValue);
  bind(s[7].name, p.zLvl19AltMin, s[7].defaultValue);
  bind(s[8].name, p.zLvl19AltMax, s[8].defaultValue);
  bind(s[9].name, p.zLvl20AltMin, s[9].defaultValue);
  bind(s[10].name, p.zLvl20AltMax, s[10].defaultValue);
  bind(s[11].name, p.zLvl21AltMin, s[11].defaultValue);
  bind(s[12].name, p.zLvl21AltMax, s[12].defaultValue);
  bind(s[13].name, p.viewAngle, s[13].defaultValue);
}

}  // namespace parqueta
