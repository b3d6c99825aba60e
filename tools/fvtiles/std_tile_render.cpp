/*
 * Draws an aerial photograph as a flat-coloured map and cuts it into PNG tiles. renderStdTiles
 * reads and scales the photograph, has styliseAsMap colour it, and lets layGrid decide the cells
 * and their codes. Inside styliseAsMap each pixel first gets a Ground number, roads are then
 * written over those numbers, and colours and outlines come last, from the finished numbers.
 */
#include "tools/fvtiles/std_tile_render.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "parqueta/logic/tile_geometry.h"

namespace fv {
namespace tools {
namespace {

// The values index kFill, so both must keep the same order; kGroundKinds is the count, not a kind
// of ground.
enum Ground : uint8_t { kWater, kWoods, kGrass, kField, kBright, kRoad, kGroundKinds };

// Colours of the map, blue-green-red, and the darker line drawn round each area.
const cv::Vec3b kFill[kGroundKinds] = {{224, 200, 160}, {150, 196, 160}, {196, 232, 206},
                                       {200, 228, 242}, {238, 238, 238}, {255, 255, 255}};
const cv::Vec3b kOutline{120, 120, 120};

// In 8-bit Lab, lightness fills 0 to 255 and the two colour axes are centred on 128. The order of
// the tests decides: l 60 with b -20 is water, not woods, and l 70 with a -20 is woods, not grass.
Ground groundOf(const cv::Vec3b& lab) {
  const int l = lab[0];
  const int a = lab[1] - 128;  // below 0: green
  const int b = lab[2] - 128;  // below 0: blue
  if (b < -6 && l < 150) return kWater;
  if (l < 80) return kWoods;
  if (l > 200) return kBright;
  if (a < -6) return kGrass;
  return kField;
}

}  // namespace

cv::Mat styliseAsMap(const cv::Mat& photo) {
  // Flatten the texture first, so that areas, not single pixels, get one colour.
  cv::Mat smooth;
  // Spatial radius 12, colour radius 28, one pyramid level; the filter takes only 8-bit images of
  // three channels.
  cv::pyrMeanShiftFiltering(photo, smooth, 12, 28, 1);
  cv::Mat lab;
  cv::cvtColor(smooth, lab, cv::COLOR_BGR2Lab);
  cv::Mat ground(photo.size(), CV_8UC1);
  for (int r = 0; r < lab.rows; ++r) {
    for (int c = 0; c < lab.cols; ++c) ground.at<uint8_t>(r, c) = groundOf(lab.at<cv::Vec3b>(r, c));
  }
  // Small islands would become specks of outline.
  cv::medianBlur(ground, ground, 9);
  // Tracks and roads: narrow strips brighter than the ground beside them, kept only
  // where they run on for a while and stay thin (the gaps of a wood's canopy do not).
  cv::Mat grey, opened, strips;
  // Taken from the photo itself, since smoothing may already have blended thin strips into the
  // ground.
  cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  // Opening removes bright details narrower than the 11-pixel ellipse, so grey - opened keeps just
  // those. The opened value never exceeds the grey one, so nothing is cut off at 0.
  cv::morphologyEx(grey, opened, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11)));
  // A strip of 180 on ground of 140 differs by 40 and is kept; one of 160 differs by 20 and is
  // dropped.
  cv::threshold(grey - opened, strips, 28, 255, cv::THRESH_BINARY);
  cv::morphologyEx(strips, strips, cv::MORPH_CLOSE, cv::Mat());
  // Done before labelling, so woods also split a strip into separate components.
  strips.setTo(0, ground == kWoods);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(strips, labels, stats, centroids, 8, CV_32S);
  for (int r = 0; r < labels.rows; ++r) {
    for (int c = 0; c < labels.cols; ++c) {
      const int label = labels.at<int>(r, c);
      if (label == 0 || label >= count) continue;
      const int w = stats.at<int>(label, cv::CC_STAT_WIDTH);
      const int h = stats.at<int>(label, cv::CC_STAT_HEIGHT);
      const int length = std::max(w, h);
      const int area = stats.at<int>(label, cv::CC_STAT_AREA);
      // The length is the longer side of the bounding box. A straight strip 200 long and 6 wide
      // has area 1200, below 2400, and becomes road; a filled 120 x 120 block has 14400, above
      // 1440, and does not.
      if (length >= 120 && area <= 12 * length) {
        ground.at<uint8_t>(r, c) = kRoad;
      }
    }
  }
  cv::Mat grown, shrunk;
  // The 3 x 3 maximum and minimum differ wherever a neighbour has another number, so pixels on
  // both sides of a border turn into outline.
  cv::dilate(ground, grown, cv::Mat());
  cv::erode(ground, shrunk, cv::Mat());
  cv::Mat map(photo.size(), CV_8UC3);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.cols; ++c) {
      const bool edge = grown.at<uint8_t>(r, c) != shrunk.at<uint8_t>(r, c);
      map.at<cv::Vec3b>(r, c) = edge ? kOutline : kFill[ground.at<uint8_t>(r, c)];
    }
  }
  return map;
}

bool renderStdTiles(const std::string& photo_path, const StdRenderLayout& layout,
                    std::vector<MbtilesTile>& tiles, std::string& reason) {
  tiles.clear();
  cv::Mat photo = cv::imread(photo_path, cv::IMREAD_COLOR);
  if (photo.empty()) {
    reason = "cannot read " + photo_path;
    return false;
  }
  // Scaling comes before drawing, so outlines keep their thickness and the grid's offsets count
  // scaled pixels.
  if (layout.image_resize != 1.0) {
    cv::resize(photo, photo, cv::Size(), layout.image_resize, layout.image_resize,
               cv::INTER_LINEAR);
  }
  const cv::Mat map = styliseAsMap(photo);
  parqueta::GridLayout grid;
  grid.width = map.cols;
  grid.height = map.rows;
  grid.offset_width = layout.offset_width;
  grid.offset_height = layout.offset_height;
  grid.start_x = layout.start_x;
  grid.start_y = layout.start_y;
  std::vector<parqueta::TileCell> cells;
  if (parqueta::layGrid(grid, cells) != parqueta::GridStatus::kOk) {
    reason = "tile codes run out of range";
    return false;
  }
  for (const parqueta::TileCell& cell : cells) {
    std::vector<uint8_t> png;
    // A view into the map, not a copy; the cell must lie wholly inside the image.
    const cv::Mat tile = map(cv::Rect(cell.x, cell.y, parqueta::kTileSize, parqueta::kTileSize));
    if (!cv::imencode(".png", tile, png, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
      reason = "cannot encode a tile";
      return false;
    }
    // code_y goes in as an XYZ row, because writeMbtiles does the flipping.
    tiles.push_back(MbtilesTile{layout.zoom_level, cell.code_x, cell.code_y,
                                std::string(png.begin(), png.end())});
  }
  return true;
}

}  // namespace tools
}  // namespace fv
