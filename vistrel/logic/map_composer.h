// The file work of one composition: the tile images of a completed view read from
// their tile sets and pasted into one map image, and that image written as a PNG file.
//
// A tile lies at "c:/DBRelateData/MapData/Tile/" + folder + "/" + tile name, where the
// folder is the record's with every "std" turned into "AerialPhotograph" for the aerial
// photographs (map kind 0), or every "AerialPhotograph" into "std" for the standard map
// (any other kind). Folder and name are the record's texts in the local code page; the
// rewrite matches only whole characters of it, and the file opened is the one
// common/code_page_path.h names for them. Every tile is read as 8-bit blue-green-red,
// whatever the file holds; the tiles are read side by side (OpenCV's parallel loop,
// inside the call) and judged in view order, so the composition fails with the line of
// the first bad tile, its path in UTF-8, for the caller to write:
//   "Input image read error!! = <path>"               missing, unreadable or empty
//   "[error]Tile path leads outside the tile root!! = <path>"
//   "[error]Tile image size is wrong!! = <path>, <width>, <height>"  not the size of
//                                                     the view's first tile
//   "[error]Map Image is broken!! = <width>, <height>"
// No line of OpenCV's own comes before them.
//
// Thread-safety: reentrant; the functions touch only the files they are given.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/code_page_path.h"
#include "common/status.h"
#include "vistrel/logic/map_data_reading.h"

namespace fv {
namespace vistrel {

// The map image file each composition writes in the current directory.
inline constexpr char kMapImageFile[] = "MapImage.png";

// `folder` and the result are in the local code page.
std::string rewriteTileFolder(const std::string& folder, uint32_t map_kind);

// The steps of a composition, for a caller that reads and decodes the tiles as their
// records come (see tile_prefetch.h); composeMapImage runs them all at once. Only the
// last step judges, so both ways give the same image and the same line.

// One tile of a composition: its file named, then read, then decoded.
struct PreparedTile {
  fv::RecordFile file;  // `shown` for the lines, `local` to read
  std::vector<uchar> bytes;
  cv::Mat image;  // the decoded tile, in the map image when `placed`
  bool placed = false;
};

// The map image laid out ahead from the first tile's file, when it is a PNG and the map
// is small enough: the tiles of its size are decoded straight into their places.
struct MapLayout {
  cv::Size tile;  // empty when not laid out ahead
  uint32_t columns = 1;
  cv::Mat map;
};

PreparedTile resolveTile(const MapDBAddData& record, uint32_t map_kind);
// Reads the file's bytes when it lies below the tile root; no bytes on any fault.
void readTileFile(PreparedTile& tile);
MapLayout layOutMap(const std::vector<uchar>& first_bytes, uint32_t columns, uint32_t rows);
// Decodes tile `index` (view order) of `layout` and drops its bytes. Tiles of one layout
// may be decoded on different threads at once: each writes only its own place.
void decodePreparedTile(PreparedTile& tile, size_t index, const MapLayout& layout);
// Judges the tiles in view order and pastes those not in place. REQUIRES: columns * rows
// tiles, all decoded.
fv::Status finishMapImage(std::vector<PreparedTile>& tiles, uint32_t columns, uint32_t rows,
                          MapLayout& layout, cv::Mat& image);

// Composes `columns` x `rows` tiles from records[0 .. columns * rows - 1], row by row
// from the top, each row from the left, into `image` (written only on success).
// REQUIRES: records holds that many.
fv::Status composeMapImage(const MapDBAddData* records, uint32_t columns, uint32_t rows,
                           uint32_t map_kind, cv::Mat& image);

// Writes `image` (8-bit, three channels) as a PNG file, replacing the file; fails with
// the reason when it cannot be written. The compressed data is made in strips side by
// side.
fv::Status writeMapImageFile(const std::string& path, const cv::Mat& image);

}  // namespace vistrel
}  // namespace fv
