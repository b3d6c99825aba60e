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

#include "common/status.h"
#include "vistrel/logic/map_data_reading.h"

namespace fv {
namespace vistrel {

// The map image file each composition writes in the current directory.
inline constexpr char kMapImageFile[] = "MapImage.png";

// `folder` and the result are in the local code page.
std::string rewriteTileFolder(const std::string& folder, uint32_t map_kind);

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
