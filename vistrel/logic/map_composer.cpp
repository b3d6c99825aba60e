/*
 * Builds one map image from a grid of tile records. The paths are worked out and checked first,
 * then the files are read in parallel, each into its own slot. One sequential pass judges the
 * slots in view order and adds up the map's size, and a last pass pastes the tiles. The caller's
 * image is assigned only after all of this has succeeded.
 */
#include "vistrel/logic/map_composer.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <ostream>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "vistrel/logic/png_writer.h"

namespace fv {
namespace vistrel {

namespace {

// Continues after each match in the source text, so inserted text is not searched again. The
// search text must not be empty, or the position would never advance.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t begin = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, begin)) {
    out.append(text, begin, at - begin);
    out += to;
    begin = at + from.size();
  }
  out.append(text, begin, std::string::npos);
  return out;
}

struct TileFile {
  std::string path;  // in the "c:/" form, for the lines
  bool safe = false;
  cv::Mat image;
};

}  // namespace

// Matches inside longer names too: for kind 0, "std_a/std" becomes
// "AerialPhotograph_a/AerialPhotograph".
std::string rewriteTileFolder(const std::string& folder, uint32_t map_kind) {
  return map_kind == 0 ? replaceAll(folder, "std", "AerialPhotograph")
                       : replaceAll(folder, "AerialPhotograph", "std");
}

bool composeMapImage(const MapDBAddData* records, uint32_t columns, uint32_t rows,
                     uint32_t map_kind, cv::Mat& image) {
  const size_t count = static_cast<size_t>(columns) * rows;
  // Sized before the parallel loop so that each worker writes only its own elements and needs no
  // lock.
  std::vector<TileFile> tiles(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string folder = rewriteTileFolder(records[i].strFolderPath, map_kind);
    tiles[i].path = std::string(fv::kTileRoot) + folder + "/" + records[i].strTileName;
    tiles[i].safe = fv::staysBelowRoot(folder) && fv::isSafePathComponent(records[i].strTileName);
  }
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      // A refused path is not opened; the pass below reports it when its turn comes.
      if (!tiles[i].safe) continue;
      try {
        tiles[i].image = cv::imread(fv::localPath(tiles[i].path), cv::IMREAD_COLOR);
      } catch (const cv::Exception&) {
        // Makes a decoder exception look like a missing file, which the empty check below handles,
        // and keeps it from leaving the worker.
        tiles[i].image.release();
      }
    }
  });

  // Width is summed over the first row and height over the last tile of each row: 3 columns and 2
  // rows of 256-pixel square tiles give 768 by 512.
  int width = 0, height = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const TileFile& t = tiles[static_cast<size_t>(r) * columns + c];
      if (!t.safe) {
        fv::log() << "[error]Tile path leads outside the tile root!! = " << fv::callerText(t.path)
                  << std::endl;
        return false;
      }
      if (t.image.empty()) {
        fv::log() << "Input image read error!! = " << fv::callerText(t.path) << std::endl;
        return false;
      }
      // The first tile is judged first, so it is known to be non-empty when the others are
      // compared with it.
      if (t.image.size() != tiles[0].image.size()) {
        fv::log() << "[error]Tile image size is wrong!! = " << fv::callerText(t.path) << ", "
                  << t.image.cols << ", " << t.image.rows << std::endl;
        return false;
      }
      if (r == 0) width += t.image.cols;
    }
    height += tiles[static_cast<size_t>(r) * columns + columns - 1].image.rows;
  }
  if (width == 0 || height == 0) {
    fv::log() << "[error]Map Image is broken!! = " << width << ", " << height << std::endl;
    return false;
  }

  cv::Mat map(height, width, CV_8UC3);
  int x = 0, y = 0;
  uint32_t i = 0;
  for (const TileFile& t : tiles) {
    const cv::Rect rect(x, y, t.image.cols, t.image.rows);
    if ((rect & cv::Rect(0, 0, width, height)) != rect) {
      fv::log() << "[error]Tile is outside the map image!! = " << fv::callerText(t.path)
                << std::endl;
      return false;
    }
    t.image.copyTo(map(rect));
    // i counts the tiles pasted in the current row. With 2 columns, the first tile moves x right;
    // the second makes i 2, so y moves down and x and i restart.
    if (++i < columns) {
      x += t.image.cols;
    } else {
      y += t.image.rows;
      x = 0;
      i = 0;
    }
  }
  image = map;
  return true;
}

bool writeMapImageFile(const std::string& path, const cv::Mat& image) {
  return writePng(path, image);
}

}  // namespace vistrel
}  // namespace fv
