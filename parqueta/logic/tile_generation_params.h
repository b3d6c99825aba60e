// The component's configuration set ("default"): fifteen parameters, each bound by
// its name to one member below. The table kTileParamNames is the one place for each
// parameter's name, default, editor widget and allowed range (the profile's
// "conf.default.", "conf.__widget__." and "conf.__constraints__." keys).
//
// Thread-safety: plain data. The middleware writes the members on configuration
// updates from the execution thread, between cycles.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fv {
namespace parqueta {

struct TileGenerationParams {
  float image_resize = 1.0f;        // 01_Image_Resize: scale before cutting
  int32_t offset_width = 0;         // 02_Offset_Width: x of the first column of cells
  int32_t offset_height = 0;        // 03_Offset_Height: y of the first row
  uint32_t tile_x_coord_start = 0;  // 04_TileX_Coord_Start: X code of the first column
  uint32_t tile_y_coord_start = 0;  // 05_TileY_Coord_Start: Y code of the first row
  int32_t z_lvl18_alt_min = 30;     // 06..13: camera altitude band of each zoom level
  int32_t z_lvl18_alt_max = 49;
  int32_t z_lvl19_alt_min = 50;
  int32_t z_lvl19_alt_max = 69;
  int32_t z_lvl20_alt_min = 70;
  int32_t z_lvl20_alt_max = 89;
  int32_t z_lvl21_alt_min = 90;
  int32_t z_lvl21_alt_max = 110;
  double view_angle = 31.5;  // 14_View_Angle: full view angle of the camera, degrees
  // 15_Max_Image_Pixels: the largest photograph (and scaled image) the job decodes, by the
  // width x height its header claims; a bigger claim is refused before any allocation.
  uint32_t max_image_pixels = 100000000;
};

// How long the cycle waits in mode 1 for the image store's answer to its query, and
// in mode 3 for the map store's answer to a registration, before it gives the request
// up with the failure notice: a store that dies or restarts while it holds either
// never answers. The map store reads the whole metadata file of a set before it
// answers, so a large set needs the longer wait. Set from "parqueta.image_data_wait_ms"
// and "parqueta.registration_wait_ms" (not configuration parameters of the profile).
struct WaitLimits {
  std::chrono::milliseconds image_data{30000};
  std::chrono::milliseconds registration{300000};
};

struct TileParamEntry {
  const char* name;
  const char* default_value;
  const char* widget;
  const char* constraint;
};

constexpr size_t kTileParamCount = 15;

// In the order of the profile.
extern const TileParamEntry kTileParamNames[kTileParamCount];

// Calls bind(name, member, defaultText) for each parameter in table order, with
// `member` the matching field of `params` (float&, int32_t&, uint32_t& or double&).
template <class Bind>
void bindTileParams(TileGenerationParams& p, Bind&& bind) {
  const TileParamEntry* s = kTileParamNames;
  bind(s[0].name, p.image_resize, s[0].default_value);
  bind(s[1].name, p.offset_width, s[1].default_value);
  bind(s[2].name, p.offset_height, s[2].default_value);
  bind(s[3].name, p.tile_x_coord_start, s[3].default_value);
  bind(s[4].name, p.tile_y_coord_start, s[4].default_value);
  bind(s[5].name, p.z_lvl18_alt_min, s[5].default_value);
  bind(s[6].name, p.z_lvl18_alt_max, s[6].default_value);
  bind(s[7].name, p.z_lvl19_alt_min, s[7].default_value);
  bind(s[8].name, p.z_lvl19_alt_max, s[8].default_value);
  bind(s[9].name, p.z_lvl20_alt_min, s[9].default_value);
  bind(s[10].name, p.z_lvl20_alt_max, s[10].default_value);
  bind(s[11].name, p.z_lvl21_alt_min, s[11].default_value);
  bind(s[12].name, p.z_lvl21_alt_max, s[12].default_value);
  bind(s[13].name, p.view_angle, s[13].default_value);
  bind(s[14].name, p.max_image_pixels, s[14].default_value);
}

}  // namespace parqueta
}  // namespace fv
