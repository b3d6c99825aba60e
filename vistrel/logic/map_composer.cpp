#include "vistrel/logic/map_composer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The whole of a regular, non-empty file; false (and nothing) otherwise. OpenCV gets the
// file's bytes, never its name: for a file it cannot open it writes a warning of its
// own, and a missing or unreadable tile has its line here already. The open does not
// wait for a writer (a FIFO where a tile should be), and only a regular file is read.
bool readTileBytes(const std::string& local, std::vector<uchar>& bytes) {
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (ok) {
    try {
      bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) std::vector<uchar>().swap(bytes);
  return ok;
}

// The size a PNG's header gives; an empty size for any other file. Decoded as
// 8-bit blue-green-red, a PNG keeps the size of its header.
cv::Size pngSize(const std::vector<uchar>& d) {
  static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (d.size() < 24 || std::memcmp(d.data(), kSignature, 8) != 0 ||
      std::memcmp(&d[12], "IHDR", 4) != 0) {
    return cv::Size();
  }
  const auto be32 = [&](size_t at) {
    return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) |
           uint32_t(d[at + 3]);
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) return cv::Size();
  return cv::Size(static_cast<int>(w), static_cast<int>(h));
}

// The tile decoded into `into` when it has that size (a place in the map image), else
// into an image of its own; an empty image on any fault.
cv::Mat decodeTile(const std::vector<uchar>& bytes, cv::Mat into) {
  try {
    cv::imdecode(bytes, cv::IMREAD_COLOR, &into);
    return into;
  } catch (const cv::Exception&) {
  } catch (const std::bad_alloc&) {
  }
  return cv::Mat();
}

}  // namespace

// Matches inside longer names too: for kind 0, "std_a/std" becomes
// "AerialPhotograph_a/AerialPhotograph".
std::string rewriteTileFolder(const std::string& folder, uint32_t map_kind) {
  return map_kind == 0 ? replaceAll(folder, "std", "AerialPhotograph")
                       : replaceAll(folder, "AerialPhotograph", "std");
}

PreparedTile resolveTile(const MapDBAddData& record, uint32_t map_kind) {
  PreparedTile tile;
  tile.file = fv::recordFile(fv::kTileRoot, rewriteTileFolder(record.strFolderPath, map_kind),
                             record.strTileName);
  return tile;
}

void readTileFile(PreparedTile& tile) {
  if (tile.file.problem == fv::RecordFile::Problem::kNone)
    readTileBytes(tile.file.local, tile.bytes);
}

// When every tile is a PNG of the first one's size, the map's layout is known before any
// pixel is decoded, and each tile is decoded straight into its place: no tile image of
// its own, no pasting after. A tile that is not such a PNG is decoded alone and pasted;
// its size is then judged as ever.
MapLayout layOutMap(const std::vector<uchar>& first_bytes, uint32_t columns, uint32_t rows) {
  MapLayout layout;
  layout.tile = pngSize(first_bytes);
  layout.columns = columns;
  // A header may claim any size: the map is laid out ahead only up to the pixels OpenCV
  // decodes in one image.
  const cv::Size expected = layout.tile;
  const int64_t mapPixels = static_cast<int64_t>(expected.width) * columns * expected.height * rows;
  if (!expected.empty() && mapPixels <= (int64_t(1) << 30)) {
    try {
      layout.map.create(expected.height * static_cast<int>(rows),
                        expected.width * static_cast<int>(columns), CV_8UC3);
    } catch (const cv::Exception&) {
      layout.map.release();
    }
  }
  return layout;
}

void decodePreparedTile(PreparedTile& t, size_t index, const MapLayout& layout) {
  if (t.bytes.empty()) return;
  cv::Mat place;
  if (!layout.map.empty() && pngSize(t.bytes) == layout.tile) {
    const int c = static_cast<int>(index % layout.columns);
    const int r = static_cast<int>(index / layout.columns);
    place = layout.map(cv::Rect(c * layout.tile.width, r * layout.tile.height, layout.tile.width,
                                layout.tile.height));
  }
  const uchar* before = place.data;
  t.image = decodeTile(t.bytes, place);
  t.placed = before != nullptr && t.image.data == before;
  std::vector<uchar>().swap(t.bytes);
}

fv::Status finishMapImage(std::vector<PreparedTile>& tiles, uint32_t columns, uint32_t rows,
                          MapLayout& layout, cv::Mat& image) {
  cv::Mat& map = layout.map;
  int width = 0, height = 0;
  bool allPlaced = true;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const PreparedTile& t = tiles[static_cast<size_t>(r) * columns + c];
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
      allPlaced = allPlaced && t.placed;
    }
    height += tiles[static_cast<size_t>(r) * columns + columns - 1].image.rows;
  }
  if (width == 0 || height == 0) {
    return fv::Status::Error(fv::lineText("[error]Map Image is broken!! = ", width, ", ", height));
  }
  if (allPlaced) {
    image = map;
    return fv::Status::Ok();
  }

  // Tiles of one size placed side by side fill the map exactly; the placed ones are in
  // it already, the others are pasted.
  if (map.size() != cv::Size(width, height)) {
    map.create(height, width, CV_8UC3);
    for (PreparedTile& t : tiles) t.placed = false;
  }
  int x = 0, y = 0;
  uint32_t i = 0;
  for (const PreparedTile& t : tiles) {
    const cv::Rect rect(x, y, t.image.cols, t.image.rows);
    if ((rect & cv::Rect(0, 0, width, height)) != rect) {
      return fv::Status::Error(
          fv::lineText("[error]Tile is outside the map image!! = ", fv::callerText(t.file.shown)));
    }
    if (!t.placed) t.image.copyTo(map(rect));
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

fv::Status composeMapImage(const MapDBAddData* records, uint32_t columns, uint32_t rows,
                           uint32_t map_kind, cv::Mat& image) {
  const size_t count = static_cast<size_t>(columns) * rows;
  std::vector<PreparedTile> tiles(count);
  for (size_t i = 0; i < count; ++i) tiles[i] = resolveTile(records[i], map_kind);
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) readTileFile(tiles[i]);
  });
  MapLayout layout = layOutMap(tiles[0].bytes, columns, rows);
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i)
      decodePreparedTile(tiles[i], static_cast<size_t>(i), layout);
  });
  return finishMapImage(tiles, columns, rows, layout, image);
}

fv::Status writeMapImageFile(const std::string& path, const cv::Mat& image) {
  return writePng(path, image);
}

}  // namespace vistrel
}  // namespace fv
