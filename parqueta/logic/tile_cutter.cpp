#include "parqueta/logic/tile_cutter.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <ostream>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "common/text/sjis.h"
#include "parqueta/logic/jpeg_codec.h"

namespace fv {
namespace parqueta {

const char kResizeImage[] = "resize.jpg";

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Sets one stage of the timings to the wall time of its own scope, when timings are
// asked for.
class StageTimer {
 public:
  StageTimer(TileJobTimings* timings, double TileJobTimings::*stage)
      : m_timings(timings), m_stage(stage), m_start(Clock::now()) {}
  ~StageTimer() {
    if (m_timings) {
      m_timings->*m_stage =
          std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    }
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  TileJobTimings* m_timings;
  double TileJobTimings::*m_stage;
  Clock::time_point m_start;
};

// A folder that exists, or one level made now.
bool ensureFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  return fs::create_directory(folder, ec) && !ec;
}

// A plan name becomes one folder name: no separator, no "..".
bool isPlanFolderName(const std::string& utf8) {
  return fv::isSafePathComponent(utf8) && utf8.find("..") == std::string::npos;
}

// "<folder>/<file>" of the photograph in UTF-8, below the picture root; nothing when a
// name does not convert (the conversion wrote its line) or the path leaves the root.
std::optional<std::string> photoPath(const fv::AdditionalDataRecord& photo) {
  const std::string folder = fv::strSjistoUTF8(photo.folder_path);
  if (folder.empty()) return std::nullopt;
  const std::string file = fv::strSjistoUTF8(photo.file_name);
  if (file.empty()) return std::nullopt;
  const std::string relative = folder + "/" + file;
  if (!fv::staysBelowRoot(relative)) {
    fv::log() << "[error]Image resize error->Input image path leaves the picture folder!! = "
              << relative << std::endl;
    return std::nullopt;
  }
  return relative;
}

// `source` scaled by `factor`; empty when OpenCV cannot scale it.
cv::Mat scale(const cv::Mat& source, float factor) {
  if (factor == 1.0f) return source;  // resizing to the same size is a copy
  cv::Mat scaled;
  try {
    cv::resize(source, scaled, cv::Size(), factor, factor, cv::INTER_LINEAR);
  } catch (const cv::Exception&) {
    scaled.release();
  }
  return scaled;
}

}  // namespace

std::string localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::string();
  char text[16];
  if (std::strftime(text, sizeof text, "%Y%m%d", &local) == 0) return std::string();
  return text;
}

TileCutter::TileCutter(const TileGenerationParams& params, DateSource date)
    : m_params(params), m_date(std::move(date)) {}

bool TileCutter::scalePhotograph(const fv::AdditionalDataRecord& photo) {
  const float factor = m_params.image_resize;
  if (!(factor > 0) || factor > 2) {
    fv::log() << "[error]Image resize error->Config param error!! = " << factor << std::endl;
    return false;
  }
  const std::optional<std::string> relative = photoPath(photo);
  if (!relative) return false;

  cv::Mat source;
  {
    StageTimer timer(m_timings, &TileJobTimings::read_photo);
    source = readColourImage(fv::localPath(fv::kPictureRoot + *relative));
  }
  if (source.empty()) {
    fv::log() << "[error]Image resize error->Input image is empty!!" << std::endl;
    return false;
  }

  cv::Mat scaled;
  {
    StageTimer timer(m_timings, &TileJobTimings::resize);
    scaled = scale(source, factor);
  }
  if (scaled.empty()) {
    fv::log() << "[error]Image resize error->Output image is empty!!" << std::endl;
    return false;
  }

  bool written = false;
  {
    StageTimer timer(m_timings, &TileJobTimings::write_resize);
    // Restart markers let the cutting read the working image back on all cores.
    written = writeJpegWithRestarts(kResizeImage, scaled);
  }
  if (!written) {
    fv::log() << "[error]Image resize error->resize.jpg generation failed!!" << std::endl;
    return false;
  }
  return true;
}

bool TileCutter::showPreview(PreviewDisplay& display) {
  const cv::Mat image = readColourImage(kResizeImage);
  if (image.empty()) {
    fv::log() << "[error]Grid line disp error->resize.jpg is empty!!" << std::endl;
    return false;
  }
  cv::Mat grey, shown;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, shown, cv::COLOR_GRAY2BGR);

  GridLayout layout;
  layout.width = image.cols;
  layout.height = image.rows;
  layout.offset_width = m_params.offset_width;
  layout.offset_height = m_params.offset_height;
  layout.check_codes = false;
  std::vector<TileCell> cells;
  layGrid(layout, cells);
  const cv::Scalar red(0, 0, 255);
  for (const TileCell& c : cells) {
    const int x = c.x, y = c.y, s = kTileSize;
    cv::line(shown, {x, y}, {x, y + s}, red, 1, cv::LINE_8);
    cv::line(shown, {x, y + s}, {x + s, y + s}, red, 1, cv::LINE_8);
    cv::line(shown, {x + s, y + s}, {x + s, y}, red, 1, cv::LINE_8);
    cv::line(shown, {x, y}, {x + s, y}, red, 1, cv::LINE_8);
  }
  return display.show(shown);
}

std::optional<TileCutter::TileSetFolder> TileCutter::makeTileSetFolder(const std::string& plan,
                                                                       uint32_t zoomLevel) {
  const std::string date = m_date ? m_date() : std::string();
  if (date.empty()) return std::nullopt;
  const std::string planUtf8 = fv::strSjistoUTF8(plan);
  if (planUtf8.empty()) return std::nullopt;
  const fs::path root(fv::localPath(fv::kTileRoot));
  if (!ensureFolder(root)) return std::nullopt;

  // n = 1 + the entries of the tile root named <date>_<plan>_ followed by anything.
  const std::string prefix = date + "_" + planUtf8 + "_";
  unsigned count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().compare(0, prefix.size(), prefix) == 0) ++count;
  }
  if (ec) return std::nullopt;
  const std::string n = std::to_string(count + 1);
  const std::string zoom = std::to_string(zoomLevel);

  const std::string set = date + "_" + plan + "_" + n;
  const fs::path setFolder = root / (prefix + n);
  const fs::path photoFolder = setFolder / "AerialPhotograph";
  const fs::path zoomFolder = photoFolder / zoom;
  if (!ensureFolder(setFolder) || !ensureFolder(photoFolder) || !ensureFolder(zoomFolder)) {
    return std::nullopt;
  }
  return TileSetFolder{std::string(fv::kTileRoot) + set + "/AerialPhotograph/" + zoom,
                       zoomFolder.string()};
}

bool TileCutter::cutTiles(const fv::AdditionalDataRecord& photo, uint32_t zoomLevel,
                          const Footprint& fp) {
  m_sequence = 1;
  cv::Mat image;
  {
    StageTimer timer(m_timings, &TileJobTimings::read_resize);
    image = readColourImage(kResizeImage);
  }
  if (!fitsCutting(image)) return false;
  const std::optional<TileSetFolder> folder = prepareTileSet(photo, zoomLevel);
  if (!folder) return false;

  GridLayout layout;
  layout.width = image.cols;
  layout.height = image.rows;
  layout.offset_width = m_params.offset_width;
  layout.offset_height = m_params.offset_height;
  layout.start_x = m_params.tile_x_coord_start;
  layout.start_y = m_params.tile_y_coord_start;
  std::vector<TileCell> cells;
  const GridStatus grid = layGrid(layout, cells);

  const std::vector<Bytes> png = encodeTiles(image, cells);
  if (!writeTiles(photo, zoomLevel, fp, *folder, cells, png)) return false;
  if (grid == GridStatus::kYCoordOver) {
    fv::log() << "[error]Tile create error->tile Y coord is over!!" << std::endl;
    return false;
  }
  if (grid == GridStatus::kXCoordOver) {
    fv::log() << "[error]Tile create error->tile X coord is over!!" << std::endl;
    return false;
  }
  return writeMetadataFile();
}

bool TileCutter::fitsCutting(const cv::Mat& image) const {
  if (image.empty()) {
    fv::log() << "[error]Tile create error->resize.jpg is empty!!" << std::endl;
    return false;
  }
  const int w = image.cols, h = image.rows;
  if (w > 4000 || h > 3000) {
    fv::log() << "[error]Tile create error->resize.jpg is sizeover!!" << std::endl;
    return false;
  }
  if (w <= kTileSize || h <= kTileSize) {
    fv::log() << "[error]Tile create error->can not make tiles because the image size is small = "
              << w << ", " << h << std::endl;
    return false;
  }
  const int ow = m_params.offset_width, oh = m_params.offset_height;
  // A negative offset would put cells outside the image; it is refused as one that
  // does not fit.
  if (ow < 0 || oh < 0 || ow + kTileSize > w || oh + kTileSize > h) {
    fv::log() << "[error]Tile create error->can not make tiles because large offset = " << ow
              << ", " << oh << std::endl;
    return false;
  }
  return true;
}

std::optional<TileCutter::TileSetFolder> TileCutter::prepareTileSet(
    const fv::AdditionalDataRecord& photo, uint32_t zoomLevel) {
  const std::string planUtf8 = fv::strSjistoUTF8(photo.shooting_plan_name);
  if (!planUtf8.empty() && !isPlanFolderName(planUtf8)) {
    fv::log() << "[error]Tile create error->shooting plan name is not a folder name!! = "
              << planUtf8 << std::endl;
    return std::nullopt;
  }
  std::optional<TileSetFolder> folder;
  if (!planUtf8.empty()) folder = makeTileSetFolder(photo.shooting_plan_name, zoomLevel);
  if (!folder) {
    fv::log() << "[error]Tile create error->tile folder create error!!" << std::endl;
    return std::nullopt;
  }
  m_lastTileSetFolder = folder->system_path;
  if (!m_metadata.prepareFile()) {
    fv::log() << "[error]Tile create error->Json file create error!!" << std::endl;
    return std::nullopt;
  }
  return folder;
}

// The tiles are independent: they are encoded side by side, and written afterwards in
// cutting order.
std::vector<TileCutter::Bytes> TileCutter::encodeTiles(const cv::Mat& image,
                                                       const std::vector<TileCell>& cells) const {
  StageTimer timer(m_timings, &TileJobTimings::encode_tiles);
  std::vector<Bytes> png(cells.size());
  cv::parallel_for_(cv::Range(0, static_cast<int>(cells.size())), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const TileCell& c = cells[i];
      try {
        cv::imencode(".png", image(cv::Rect(c.x, c.y, kTileSize, kTileSize)), png[i]);
      } catch (const cv::Exception&) {
        png[i].clear();  // a tile that cannot be written is not detected, as a failed write
      }
    }
  });
  return png;
}

bool TileCutter::writeTiles(const fv::AdditionalDataRecord& photo, uint32_t zoomLevel,
                            const Footprint& fp, const TileSetFolder& folder,
                            const std::vector<TileCell>& cells, const std::vector<Bytes>& png) {
  StageTimer timer(m_timings, &TileJobTimings::write_tiles);
  for (size_t i = 0; i < cells.size(); ++i) {
    const TileCell& c = cells[i];
    const std::string x = std::to_string(c.code_x);
    const std::string columnSystem = folder.system_path + "/" + x;
    const fs::path column = fs::path(folder.local_path) / x;
    if (!ensureFolder(column)) {
      fv::log() << "[error]Tile create error->X coord folder create error!!" << std::endl;
      return false;
    }
    const std::string tileName = std::to_string(c.code_y) + ".png";
    if (!png[i].empty()) {
      std::ofstream out(column / tileName, std::ios::out | std::ios::trunc | std::ios::binary);
      out.write(reinterpret_cast<const char*>(png[i].data()),
                static_cast<std::streamsize>(png[i].size()));
    }
    // Each record takes the date when it is made: a set cut across midnight has
    // records of the second day in a folder of the first.
    const bool added =
        m_metadata.addTile(m_sequence, m_date ? m_date() : std::string(), columnSystem, tileName,
                           photo.shooting_plan_name, zoomLevel, c.code_x, c.code_y, fp);
    ++m_sequence;
    if (!added) {
      fv::log() << "[error]Tile create error->json data make error!!" << std::endl;
      return false;
    }
  }
  return true;
}

bool TileCutter::writeMetadataFile() {
  bool written = false;
  {
    StageTimer timer(m_timings, &TileJobTimings::write_json);
    written = m_metadata.writeFile();
  }
  if (!written) {
    fv::log() << "[error]Tile create error->json file write error!!" << std::endl;
    return false;
  }
  return true;
}

}  // namespace parqueta
}  // namespace fv
