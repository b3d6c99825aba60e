/*
 * Offers each source tile to a registered map and writes the ones it has a record for.
 * importStdTiles settles the map and its zoom levels before it looks at the source, then gives one
 * Placer to readMbtiles or readFolder. Both readers check the tile codes and bring them to XYZ;
 * the Placer then asks the catalogue, tests the image and writes the file. They share one report
 * by reference: a bad tile adds a skipped line and the run goes on, while the status changes only
 * when the import as a whole fails.
 */
#include "tools/fvtiles/std_tile_import.h"

#include <coil/stringutil.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/code_page_path.h"
#include "common/paths.h"
#include "tools/fvtiles/mbtiles.h"

namespace fv {
namespace tools {
namespace {

namespace fs = std::filesystem;
using stores::Status;

constexpr int kTileSize = 256;
constexpr uint32_t kFirstZoom = 18;
constexpr uint32_t kLastZoom = 21;
constexpr char kAerialFolder[] = "AerialPhotograph";
constexpr char kStdFolder[] = "std";

// Every non-overlapping `from`, left to right, as the map-image component rewrites a
// record's folder for the standard map.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // `from` must not be empty, or the search would never move on.
  // "20240501_plan-a_1/AerialPhotograph/20/10" becomes "20240501_plan-a_1/std/20/10".
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at).append(to);
  }
  return out.append(text, at, std::string::npos);
}

// Takes 64 bits so that a code from a database is judged before it is narrowed. Zoom 20 allows 0
// to 1048575.
bool fitsZoom(uint32_t zoom, int64_t code) { return code >= 0 && code < (int64_t{1} << zoom); }

// A folder or file name that is a tile code: decimal digits only.
bool parseCode(const std::string& text, uint32_t& out) {
  // The digit test also turns down signs and spaces, and ten digits are enough for any 32-bit
  // value. `out` is left alone on failure.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  unsigned long value = 0;
  if (!coil::stringTo(text, value) || value > 4294967294ul) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// True when `inner` (made canonical as far as it exists) lies below `root`.
bool staysInside(const fs::path& root, const fs::path& inner) {
  // Compares whole path components, so ".../Tile2" does not count as below ".../Tile", as it would
  // with a plain prefix test. A path that cannot be resolved counts as outside.
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path i = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  auto ri = r.begin();
  auto ii = i.begin();
  for (; ri != r.end(); ++ri, ++ii) {
    if (ri->empty()) continue;  // the trailing "" of a path ending in a separator
    if (ii == i.end() || *ri != *ii) return false;
  }
  return true;
}

// A file that cannot be opened gives an empty string, which isStdTileImage then turns down as not
// a PNG image.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Places the tiles offered one by one, counting into the report.
class Placer {
 public:
  // Keeps references to the catalogue and the report, so both must outlive it. The tile root is
  // resolved here, once, which is why the "c:/" root must be set beforehand.
  Placer(stores::MapCatalogue& catalogue, uint32_t map_no, StdTileReport& report)
      : m_catalogue(catalogue),
        m_mapNo(map_no),
        m_report(report),
        m_tileRoot(utf8LocalPath(kTileRoot)) {}

  // `bytes` is called only for a tile the map keeps.
  void offer(const std::string& label, uint32_t zoom, uint32_t x, uint32_t y,
             const std::function<std::string()>& bytes) {
    // Each offer ends in one of three ways: counted as outside, listed as skipped or counted as
    // placed. The record is looked up first, so a folder source reads no file for a tile the map
    // does not keep.
    std::optional<stores::TileRecord> record;
    const Status looked = m_catalogue.tile(m_mapNo, zoom, x, y, record);
    if (!looked) return skip(label, "map store: " + looked.message);
    if (!record) {
      ++m_report.outside;
      return;
    }
    const std::string png = bytes();
    std::string reason;
    if (!isStdTileImage(png, reason)) return skip(label, reason);
    place(label, *record, png);
  }

  void skip(const std::string& label, const std::string& reason) {
    m_report.skipped.push_back(label + ": " + reason);
  }

 private:
  void place(const std::string& label, const stores::TileRecord& record, const std::string& png) {
    if (record.folderpath.find(kAerialFolder) == std::string::npos) {
      // Rewritten, it would name the aerial tile itself.
      return skip(label, "folder " + record.folderpath + " has no " + kAerialFolder + " part");
    }
    // The catalogue's texts are UTF-8, as the metadata file gave them.
    const std::string folder = replaceAll(record.folderpath, kAerialFolder, kStdFolder);
    const RecordFile file = utf8RecordFile(kTileRoot, folder, record.tilename);
    if (file.problem != RecordFile::Problem::kNone) {
      return skip(label, "folder " + folder + " leads outside the tile root");
    }
    const fs::path target(file.local);
    const fs::path dir = target.parent_path();
    // Checked before anything is made, so a link out of the root never gets a folder.
    if (!staysInside(m_tileRoot, dir)) {
      return skip(label, "folder " + folder + " leads outside the tile root");
    }
    // The first check could resolve links only in the part of the path that existed. With the
    // folders made, the whole path is resolved and checked again before a byte is written.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !staysInside(m_tileRoot, dir)) {
      return skip(label, "cannot make " + dir.string() + ": " + ec.message());
    }
    // Lies in the target's own folder, so the rename stays within one file system. For "20.png" it
    // is ".20.png.part".
    const fs::path partial = dir / ("." + record.tilename + ".part");
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(png.data(), static_cast<std::streamsize>(png.size()));
      // Closed before the test below, so a failure while flushing the last bytes counts too. A
      // failed open also leaves the stream in a failed state and ends up there.
      out.close();
      if (!out) {
        fs::remove(partial, ec);
        return skip(label, "cannot write " + partial.string());
      }
    }
    fs::rename(partial, target, ec);
    if (ec) {
      fs::remove(partial, ec);
      return skip(label, "cannot write " + target.string());
    }
    ++m_report.placed;
  }

  stores::MapCatalogue& m_catalogue;
  uint32_t m_mapNo;
  StdTileReport& m_report;
  fs::path m_tileRoot;
};

// An error returned here concerns the file as a whole; trouble with a single tile goes to the
// placer, and reading continues.
Status readMbtiles(const std::string& local, const std::vector<uint32_t>& zooms, Placer& placer) {
  MbtilesReader reader;
  Status s = reader.open(local);
  if (!s) return s;
  const std::optional<std::string> format = reader.metadata("format");
  // A file that states no format is accepted, since the bytes of every tile the map keeps are
  // tested anyway.
  if (format && coil::trim(*format) != "png") {
    return Status::Error("tiles of format " + *format + ", not png");
  }
  for (uint32_t z : zooms) {
    s = reader.forEachTile(z, [&](int64_t column, int64_t row, const std::string& data) {
      // Must come before the casts and flipRow, which needs row < 2^zoom. A column of -1 would
      // otherwise turn into 4294967295.
      if (!fitsZoom(z, column) || !fitsZoom(z, row)) {
        placer.skip("zoom_level " + std::to_string(z) + " tile_column " + std::to_string(column) +
                        " tile_row " + std::to_string(row),
                    "tile codes out of range for the zoom level");
        return;
      }
      const uint32_t x = static_cast<uint32_t>(column);
      // At zoom 20 the stored row 1048555 becomes y = 1048575 - 1048555 = 20.
      const uint32_t y = flipRow(z, static_cast<uint32_t>(row));
      placer.offer(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y), z, x, y,
                   [&data] { return data; });
    });
    if (!s) return Status::Error("cannot read the tiles: " + s.message);
  }
  return Status::Ok();
}

// A directory iterator gives no fixed order; sorting makes the skipped lines come out the same on
// every run. The order is that of the names as text, so "10" comes before "9".
std::vector<fs::path> sortedEntries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void readFolder(const fs::path& root, const std::vector<uint32_t>& zooms, Placer& placer) {
  std::error_code ec;
  for (uint32_t z : zooms) {
    const std::string zoom = std::to_string(z);
    // A level the map keeps but the source lacks is passed over without a skipped line.
    if (!fs::is_directory(root / zoom, ec)) continue;
    for (const fs::path& column_dir : sortedEntries(root / zoom)) {
      const std::string column_label = zoom + "/" + column_dir.filename().string();
      uint32_t x = 0;
      if (!fs::is_directory(column_dir, ec) || !parseCode(column_dir.filename().string(), x)) {
        placer.skip(column_label, "not a tile column folder");
        continue;
      }
      for (const fs::path& file : sortedEntries(column_dir)) {
        const std::string label = column_label + "/" + file.filename().string();
        uint32_t y = 0;
        // The extension is compared exactly, so "20.PNG" is skipped as well.
        if (file.extension() != ".png" || !parseCode(file.stem().string(), y) ||
            !fs::is_regular_file(file, ec)) {
          placer.skip(label, "not a <y>.png tile");
          continue;
        }
        // The column is tested here and not at its folder, so each file below an impossible column
        // gets its own line.
        if (!fitsZoom(z, x) || !fitsZoom(z, y)) {
          placer.skip(label, "tile codes out of range for the zoom level");
          continue;
        }
        placer.offer(label, z, x, y, [&file] { return readFile(file); });
      }
    }
  }
}

}  // namespace

bool isStdTileImage(const std::string& bytes, std::string& reason) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The array also holds the literal's closing zero, so the length 8 is written out in both tests.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    reason = "not a PNG image";
    return false;
  }
  // The header's size first: a huge image is turned down without decoding it.
  if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
    // PNG stores its numbers with the high byte first: 00 00 01 00 gives 256. The cast to uint8_t
    // keeps bytes above 7F from being sign-extended into the higher bits.
    const auto be32 = [&bytes](size_t at) {
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
      return v;
    };
    // The 8 signature bytes, the 4 of the chunk length and the 4 of "IHDR" put the width at byte
    // 16 and the height at byte 20.
    const uint32_t width = be32(16);
    const uint32_t height = be32(20);
    if (width != kTileSize || height != kTileSize) {
      reason = "a PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, not 256 x 256";
      return false;
    }
  }
  cv::Mat image;
  try {
    // The Mat is only a header over the caller's bytes, without a copy; its constructor wants a
    // non-const pointer, hence the const_cast.
    image = cv::imdecode(
        cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
        cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    // An exception is treated like an empty result, so one bad tile costs a skipped line and not
    // the whole import.
    image.release();
  }
  if (image.empty()) {
    reason = "a PNG image that does not decode";
    return false;
  }
  // Still needed for data without "IHDR" at byte 12, which passed the header test unmeasured.
  if (image.cols != kTileSize || image.rows != kTileSize) {
    reason = "a PNG image of " + std::to_string(image.cols) + " x " + std::to_string(image.rows) +
             " pixels, not 256 x 256";
    return false;
  }
  return true;
}

StdTileReport importStdTiles(stores::MapCatalogue& catalogue, uint32_t map_no,
                             std::optional<uint32_t> zoom_level, const std::string& source) {
  StdTileReport report;
  std::vector<stores::MapSummary> maps;
  report.status = catalogue.maps(maps);
  if (!report.status) return report;
  const auto map = std::find_if(maps.begin(), maps.end(), [map_no](const stores::MapSummary& m) {
    return m.map_no == map_no;
  });
  if (map == maps.end()) {
    report.status = Status::Error("map " + std::to_string(map_no) + " is not registered");
    return report;
  }
  for (uint32_t z = kFirstZoom; z <= kLastZoom; ++z) {
    // Bit 0 of keep_zoom stands for zoom 18 and bit 3 for zoom 21, so a value of 4 keeps zoom 20
    // alone.
    const bool kept = (map->keep_zoom & (1u << (z - kFirstZoom))) != 0;
    if (kept && (!zoom_level || *zoom_level == z)) report.zoom_levels.push_back(z);
  }
  if (report.zoom_levels.empty()) {
    std::string what = "map " + std::to_string(map_no) + " keeps no tiles";
    if (zoom_level) what += " at zoom level " + std::to_string(*zoom_level);
    report.status = Status::Error(what);
    return report;
  }

  const fs::path local = utf8LocalPath(source);
  std::error_code ec;
  // The status follows links, so a link to a folder is read as a folder.
  const fs::file_status st = fs::status(local, ec);
  if (!fs::exists(st)) {
    report.status = Status::Error(source + ": no such file or folder");
    return report;
  }
  Placer placer(catalogue, map_no, report);
  if (fs::is_directory(st)) {
    report.source_kind = "folder";
    readFolder(local, report.zoom_levels, placer);
    return report;
  }
  report.source_kind = "mbtiles";
  const Status read = readMbtiles(local.string(), report.zoom_levels, placer);
  if (!read) {
    // The source is named here because the messages of readMbtiles do not contain it.
    report.status = Status::Error(source + ": " + read.message);
  }
  return report;
}

}  // namespace tools
}  // namespace fv
