#include "vistrel/logic/map_composer.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "common/code_page_path.h"
#include "common/log.h"
#include "common/paths.h"
#include "vistrel/logic/png_writer.h"

namespace fv {
namespace vistrel {

namespace {

// CP932 lead bytes: the byte after one is the second half of the same character and may
// be any of 0x40 to 0xFC, ASCII letters included.
bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Replaces `from` (ASCII) only where a character of `text` (CP932) begins. A byte-wise
// search would find "AerialPhotograph" in "アerialPhotograph" (0x83 0x41 ...) or "std"
// in "ピtd" (0x83 0x73 ...) and cut those characters in half.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, from.size(), from) == 0) {
      out += to;
      at += from.size();
      continue;
    }
    const size_t length = isLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
    out.append(text, at, length);
    at += length;
  }
  return out;
}

// OpenCV gets the file's bytes, never its name: for a file it cannot open it writes a
// warning of its own, and a missing or unreadable tile has its line here already.
cv::Mat readTile(const std::string& local) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(local, ec)) return cv::Mat();
  const uintmax_t size = std::filesystem::file_size(local, ec);
  if (ec || size == 0) return cv::Mat();
  try {
    std::vector<uchar> bytes(static_cast<size_t>(size));
    std::ifstream in(local, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
      return cv::Mat();
    }
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  } catch (const std::bad_alloc&) {
  }
  return cv::Mat();
}

struct TileFile {
  fv::RecordFile file;  // `shown` for the lines, `local` to read
  cv::Mat image;
};

}  // namespace

std::string rewriteTileFolder(const std::string& folder, uint32_t map_kind) {
  return map_kind == 0 ? replaceAll(folder, "std", "AerialPhotograph")
                       : replaceAll(folder, "AerialPhotograph", "std");
}

fv::Status composeMapImage(const MapDBAddData* records, uint32_t columns, uint32_t rows,
                           uint32_t map_kind, cv::Mat& image) {
  const size_t count = static_cast<size_t>(columns) * rows;
  std::vector<TileFile> tiles(count);
  for (size_t i = 0; i < count; ++i) {
    tiles[i].file =
        fv::recordFile(fv::kTileRoot, rewriteTileFolder(records[i].strFolderPath, map_kind),
                       records[i].strTileName);
  }
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      if (tiles[i].file.problem == fv::RecordFile::Problem::kNone) {
        tiles[i].image = readTile(tiles[i].file.local);
      }
    }
  });

  int width = 0, height = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const TileFile& t = tiles[static_cast<size_t>(r) * columns + c];
      if (t.file.problem == fv::RecordFile::Problem::kOutsideRoot) {
        return fv::Status::Error(fv::lineText("[error]Tile path leads outside the tile root!! = ",
                                              fv::callerText(t.file.shown)));
      }
      if (t.image.empty()) {
        return fv::Status::Error(
            fv::lineText("Input image read error!! = ", fv::callerText(t.file.shown)));
      }
      if (t.image.size() != tiles[0].image.size()) {
        return fv::Status::Error(
            fv::lineText("[error]Tile image size is wrong!! = ", fv::callerText(t.file.shown), ", ",
                         t.image.cols, ", ", t.image.rows));
      }
      if (r == 0) width += t.image.cols;
    }
    height += tiles[static_cast<size_t>(r) * columns + columns - 1].image.rows;
  }
  if (width == 0 || height == 0) {
    return fv::Status::Error(fv::lineText("[error]Map Image is broken!! = ", width, ", ", height));
  }

  cv::Mat map(height, width, CV_8UC3);
  int x = 0, y = 0;
  uint32_t i = 0;
  for (const TileFile& t : tiles) {
    const cv::Rect rect(x, y, t.image.cols, t.image.rows);
    if ((rect & cv::Rect(0, 0, width, height)) != rect) {
      return fv::Status::Error(
          fv::lineText("[error]Tile is outside the map image!! = ", fv::callerText(t.file.shown)));
    }
    t.image.copyTo(map(rect));
    if (++i < columns) {
      x += t.image.cols;
    } else {
      y += t.image.rows;
      x = 0;
      i = 0;
    }
  }
  image = map;
  return fv::Status::Ok();
}

fv::Status writeMapImageFile(const std::string& path, const cv::Mat& image) {
  return writePng(path, image);
}

}  // namespace vistrel
}  // namespace fv
