// The generator of the shipped sample standard map: an aerial photograph drawn in a
// map's manner (flat colours for water, woods, grass, fields and bright ground, with
// their outlines) and cut into the very cells the tile component cuts from it, with the
// same tile codes, so the tiles land beside that component's aerial tiles.
//
// Thread-safety: pure functions of their inputs (renderStdTiles reads one file).
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "tools/fvtiles/mbtiles.h"

namespace fv {
namespace tools {

// The tile component's settings that decide its cells ("01_Image_Resize",
// "02_Offset_Width", "03_Offset_Height", "04_TileX_Coord_Start", "05_TileY_Coord_Start")
// and the request's zoom level; the defaults are those the system ships with.
struct StdRenderLayout {
  double image_resize = 1.0;
  int offset_width = 0;
  int offset_height = 0;
  uint32_t start_x = 0;
  uint32_t start_y = 0;
  uint32_t zoom_level = 20;
};

// The photograph (8-bit, three channels) in map colours, of the same size.
cv::Mat styliseAsMap(const cv::Mat& photo);

// Reads the photograph, scales it, draws it as a map and cuts it into PNG tiles, in
// cutting order. Fails with a reason for an unreadable photograph or a grid whose codes
// run out of range.
bool renderStdTiles(const std::string& photo_path, const StdRenderLayout& layout,
                    std::vector<MbtilesTile>& tiles, std::string& reason);

}  // namespace tools
}  // namespace fv
