#include "parqueta/logic/tile_cutter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <ostream>
#include <vector>

#include "common/code_page_path.h"
#include "common/jpeg/jpeg_codec.h"
#include "common/log.h"
#include "common/paths.h"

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

// The whole of `bytes` in a file of its own; false on any short write, so that a tile
// cut off by a full disk fails its request.
//
// An existing file ("resize.jpg" every request) is written over and then cut to size
// rather than opened with O_TRUNC: ext4 flushes a file truncated to nothing and written
// again when it is closed, and the next fsync on the disk (the map store's commit of
// the registration that follows) then waits some 10 ms for those megabytes.
bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A short write leaves an empty file, as a truncating open would, not the old tail.
  const off_t size = done == bytes.size() ? static_cast<off_t>(done) : 0;
  const bool cut = ::ftruncate(fd, size) == 0;
  const bool closed = ::close(fd) == 0;
  return done == bytes.size() && cut && closed;
}

// A tile's file is new, in a folder made for its set: it is opened as one that must
// not exist yet, which needs no cutting to size after. One that is there after all
// (made by someone else meanwhile) is written over as writeBytes() does.
bool writeNewFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST && writeBytes(path, bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A short write leaves an empty file, as writeBytes() does.
  const bool whole = done == bytes.size();
  const bool cut = whole || ::ftruncate(fd, 0) == 0;
  const bool closed = ::close(fd) == 0;
  return whole && cut && closed;
}

// The file holds exactly `bytes`, read back into `buffer` in pieces side by side. The
// open does not wait for a writer (a FIFO where the file should be).
bool fileHolds(const std::string& path, const std::vector<unsigned char>& bytes,
               std::vector<unsigned char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == bytes.size();
  if (same && !bytes.empty()) {
    buffer.resize(bytes.size());
    constexpr size_t kPiece = 256 * 1024;
    const int pieces = static_cast<int>((bytes.size() + kPiece - 1) / kPiece);
    std::atomic<bool> equal{true};
    cv::parallel_for_(cv::Range(0, pieces), [&](const cv::Range& range) {
      for (int p = range.start; p < range.end && equal; ++p) {
        const size_t at = static_cast<size_t>(p) * kPiece;
        const size_t size = std::min(kPiece, bytes.size() - at);
        size_t done = 0;
        while (done < size) {
          const ssize_t n =
              ::pread(fd, buffer.data() + at + done, size - done, static_cast<off_t>(at + done));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        if (done < size || std::memcmp(buffer.data() + at, bytes.data() + at, size) != 0) {
          equal = false;
        }
      }
    });
    same = equal;
  }
  ::close(fd);
  return same;
}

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

// The photograph's file below the picture root; its line when a name is not in the
// local code page or the path leaves the root.
fv::Result<fv::RecordFile> photoFile(const fv::AdditionalDataRecord& photo) {
  fv::RecordFile file = fv::recordFile(fv::kPictureRoot, photo.folder_path, photo.file_name);
  // The line quotes the record's folder and file, as the record names them.
  const std::string relative = file.shown.substr(sizeof(fv::kPictureRoot) - 1);
  switch (file.problem) {
    case fv::RecordFile::Problem::kNone:
      return file;
    case fv::RecordFile::Problem::kNotCodePage:
      return fv::Status::Error(fv::lineText(
          "[error]Image resize error->Input image path is not in the local code page!! = ",
          fv::callerText(relative)));
    case fv::RecordFile::Problem::kOutsideRoot:
      break;
  }
  return fv::Status::Error(
      fv::lineText("[error]Image resize error->Input image path leaves the picture folder!! = ",
                   fv::callerText(relative)));
}

// The early tile encoders; whatever way readPhotograph() leaves, the writer is stopped
// first so that none of them waits for rows that will not come.
class EarlyTileThreads {
 public:
  explicit EarlyTileThreads(StripJpegWriter& writer) : m_writer(writer) {}
  ~EarlyTileThreads() {
    m_writer.stop();
    join();
  }
  EarlyTileThreads(const EarlyTileThreads&) = delete;
  EarlyTileThreads& operator=(const EarlyTileThreads&) = delete;

  void join() {
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }
  std::vector<std::thread>& threads() { return m_threads; }

 private:
  StripJpegWriter& m_writer;
  std::vector<std::thread> m_threads;
};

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

fv::Status TileCutter::scalePhotograph(const fv::AdditionalDataRecord& photo) {
  const float factor = m_params.image_resize;
  if (!(factor > 0) || factor > 2) {
    return fv::Status::Error(
        fv::lineText("[error]Image resize error->Config param error!! = ", factor));
  }
  const fv::Result<fv::RecordFile> file = photoFile(photo);
  if (!file) return file.status();
  return readPhotograph(file->shown, file->local, factor);
}

// At the factor 1 the working image is the photograph itself, so its strips are
// encoded as the decode finishes them; at any other factor the scaled image is
// encoded once it is complete.
fv::Status TileCutter::readPhotograph(const std::string& shownPath, const std::string& localPath,
                                      float factor) {
  m_workingKnown = false;
  m_earlyCells.clear();
  const uint64_t limit = m_params.max_image_pixels;
  ImageRead read;
  std::optional<StripJpegWriter> writer;
  writer.emplace(m_working);
  EarlyTileThreads early(*writer);
  {
    StageTimer timer(m_timings, &TileJobTimings::read_photo);
    RowsDone rowsDone;
    bool started = false;
    if (factor == 1.0f) {
      rowsDone = [&](const cv::Mat& image, int rows) {
        writer->rowsReady(image, rows);
        if (!started) startEarlyTiles(*writer, image, early.threads());
        started = true;
      };
    }
    read = readColourImage(localPath, limit, m_photo, rowsDone);
  }
  const double scaledPixels = static_cast<double>(read.width) * factor * read.height * factor;
  if (read.fault == ImageFault::kTooLarge ||
      (read.fault == ImageFault::kNone && scaledPixels > static_cast<double>(limit))) {
    return fv::Status::Error(fv::lineText(
        "[error]Image resize error->Input image is too large!! = ", fv::callerText(shownPath), " (",
        read.width, " x ", read.height, " at ", factor, ", limit ", limit, " pixels)"));
  }
  if (read.fault == ImageFault::kDamaged) {
    return fv::Status::Error(fv::lineText("[error]Image resize error->Input image is damaged!! = ",
                                          fv::callerText(shownPath), " (", read.reason, ")"));
  }
  if (read.fault != ImageFault::kNone || m_photo.empty()) {
    return fv::Status::Error("[error]Image resize error->Input image is empty!!");
  }

  if (factor != 1.0f) {
    {
      StageTimer timer(m_timings, &TileJobTimings::resize);
      m_scaled = scale(m_photo, factor);
    }
    if (m_scaled.empty()) {
      return fv::Status::Error("[error]Image resize error->Output image is empty!!");
    }
    writer->rowsReady(m_scaled, m_scaled.rows);
    startEarlyTiles(*writer, m_scaled, early.threads());
  }

  bool written = false;
  {
    StageTimer timer(m_timings, &TileJobTimings::write_resize);
    // Strips that join leave the decoded rows alone, so "resize.jpg" is made and
    // written while the encoders finish their last tiles. The encoders read those
    // rows, which a finish() that cannot join the strips writes over: it waits for them.
    if (writer->finishFromStrips(m_resizeFile)) {
      written = writeBytes(kResizeImage, m_resizeFile);
      early.join();
    } else {
      early.join();
      written = writer->finish(m_resizeFile) && writeBytes(kResizeImage, m_resizeFile);
    }
    if (!writer->decodedFromStrips()) m_earlyCells.clear();
  }
  if (!written) {
    return fv::Status::Error("[error]Image resize error->resize.jpg generation failed!!");
  }
  m_workingKnown = true;
  return fv::Status::Ok();
}

const cv::Mat* TileCutter::workingImage(ImageFault& fault) {
  fault = ImageFault::kNone;
  if (m_workingKnown && fileHolds(kResizeImage, m_resizeFile, m_readBack)) {
    return &m_working;
  }
  m_workingKnown = false;
  m_earlyCells.clear();
  fault = readColourImage(kResizeImage, m_params.max_image_pixels, m_working).fault;
  if (fault != ImageFault::kNone || m_working.empty()) return nullptr;
  return &m_working;
}

fv::Status TileCutter::showPreview(PreviewDisplay& display) {
  ImageFault fault;
  const cv::Mat* image = workingImage(fault);
  if (image == nullptr) {
    return fv::Status::Error("[error]Grid line disp error->resize.jpg is empty!!");
  }
  cv::Mat grey, shown;
  cv::cvtColor(*image, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, shown, cv::COLOR_GRAY2BGR);

  GridLayout layout;
  layout.width = image->cols;
  layout.height = image->rows;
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

std::optional<TileCutter::TileSetFolder> TileCutter::makeTileSetFolder(const std::string& planUtf8,
                                                                       uint32_t zoomLevel) {
  const std::string date = m_date ? m_date() : std::string();
  if (date.empty()) return std::nullopt;
  const fs::path root(fv::utf8LocalPath(fv::kTileRoot));
  if (!ensureFolder(root)) return std::nullopt;

  // n = 1 + the entries of the tile root named <date>_<plan>_ followed by anything.
  const std::string prefix = date + "_" + planUtf8 + "_";
  unsigned count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().compare(0, prefix.size(), prefix) == 0) ++count;
  }
  if (ec) return std::nullopt;

  // After a set was deleted the count falls behind the numbers in use; a set is never
  // written into, so the first number whose folder is not there is taken.
  unsigned n = count + 1;
  fs::path setFolder;
  for (;; ++n) {
    if (n == 0) return std::nullopt;
    setFolder = root / (prefix + std::to_string(n));
    if (fs::exists(fs::symlink_status(setFolder, ec))) continue;
    if (!fs::create_directory(setFolder, ec) || ec) return std::nullopt;
    break;
  }
  const std::string zoom = std::to_string(zoomLevel);
  const std::string set = prefix + std::to_string(n);
  const fs::path photoFolder = setFolder / "AerialPhotograph";
  const fs::path zoomFolder = photoFolder / zoom;
  if (!ensureFolder(photoFolder) || !ensureFolder(zoomFolder)) {
    fs::remove_all(setFolder, ec);
    return std::nullopt;
  }
  return TileSetFolder{std::string(fv::kTileRoot) + set + "/AerialPhotograph/" + zoom,
                       zoomFolder.string(), setFolder.string()};
}

fv::Status TileCutter::cutTiles(const fv::AdditionalDataRecord& photo, uint32_t zoomLevel,
                                const Footprint& fp) {
  m_sequence = 1;
  // The plan names the tile-set folder and every record: decoded once, for all of them.
  const std::optional<std::string> plan = fv::decodeCodePage(photo.shooting_plan_name);
  const cv::Mat* image = nullptr;
  ImageFault fault = ImageFault::kNone;
  {
    StageTimer timer(m_timings, &TileJobTimings::read_resize);
    image = workingImage(fault);
  }
  const fv::Status fits = fitsCutting(image, fault);
  if (!fits) return fits;
  const fv::Result<TileSetFolder> folder = prepareTileSet(plan, photo, zoomLevel);
  if (!folder) return folder.status();
  const fv::Status cut = cutInto(*folder, *image, *plan, zoomLevel, fp);
  if (cut) return cut;
  std::error_code ec;
  fs::remove_all(folder->set_path, ec);
  return cut;
}

fv::Status TileCutter::cutInto(const TileSetFolder& folder, const cv::Mat& image,
                               const std::string& planUtf8, uint32_t zoomLevel,
                               const Footprint& fp) {
  std::vector<TileCell> cells;
  const GridStatus grid = layCuttingGrid(image.cols, image.rows, cells);

  // The column folders first, in cutting order: the cells before the first one that
  // cannot be made are still cut, as they would be one by one.
  std::vector<std::string> files(cells.size());
  size_t cuttable = cells.size();
  for (size_t i = 0; i < cells.size(); ++i) {
    const fs::path column = fs::path(folder.local_path) / std::to_string(cells[i].code_x);
    if (!ensureFolder(column)) {
      cuttable = i;
      break;
    }
    files[i] = (column / (std::to_string(cells[i].code_y) + ".png")).string();
  }
  encodeAndWriteTiles(image, cells, cuttable, files);

  {
    StageTimer timer(m_timings, &TileJobTimings::write_tiles);
    for (size_t i = 0; i < cuttable; ++i) {
      const TileCell& c = cells[i];
      const std::string tileName = std::to_string(c.code_y) + ".png";
      const std::string columnUtf8 = folder.system_path_utf8 + "/" + std::to_string(c.code_x);
      if (!m_written[i]) {
        return fv::Status::Error(fv::lineText(
            "[error]Tile create error->tile file write error!! = ", columnUtf8, "/", tileName));
      }
      // Each record takes the date when it is made: a set cut across midnight has
      // records of the second day in a folder of the first.
      const bool added =
          m_metadata.addTile(m_sequence, m_date ? m_date() : std::string(), columnUtf8, tileName,
                             planUtf8, zoomLevel, c.code_x, c.code_y, fp);
      ++m_sequence;
      if (!added) return fv::Status::Error("[error]Tile create error->json data make error!!");
    }
  }
  if (cuttable < cells.size()) {
    return fv::Status::Error("[error]Tile create error->X coord folder create error!!");
  }
  if (grid == GridStatus::kYCoordOver) {
    return fv::Status::Error("[error]Tile create error->tile Y coord is over!!");
  }
  if (grid == GridStatus::kXCoordOver) {
    return fv::Status::Error("[error]Tile create error->tile X coord is over!!");
  }
  return writeMetadataFile();
}

fv::Status TileCutter::fitsCutting(const cv::Mat* image, ImageFault fault) const {
  if (fault == ImageFault::kTooLarge) {
    // Its header alone says it is larger than any working image may be.
    return fv::Status::Error("[error]Tile create error->resize.jpg is sizeover!!");
  }
  if (fault == ImageFault::kDamaged) {
    return fv::Status::Error(
        fv::lineText("[error]Tile create error->resize.jpg is damaged!! = ", kResizeImage));
  }
  if (image == nullptr || image->empty()) {
    return fv::Status::Error("[error]Tile create error->resize.jpg is empty!!");
  }
  const int w = image->cols, h = image->rows;
  if (w > 4000 || h > 3000) {
    return fv::Status::Error("[error]Tile create error->resize.jpg is sizeover!!");
  }
  if (w <= kTileSize || h <= kTileSize) {
    return fv::Status::Error(fv::lineText(
        "[error]Tile create error->can not make tiles because the image size is small = ", w, ", ",
        h));
  }
  const int ow = m_params.offset_width, oh = m_params.offset_height;
  // A negative offset would put cells outside the image; it is refused as one that
  // does not fit.
  if (ow < 0 || oh < 0 || ow + kTileSize > w || oh + kTileSize > h) {
    return fv::Status::Error(fv::lineText(
        "[error]Tile create error->can not make tiles because large offset = ", ow, ", ", oh));
  }
  return fv::Status::Ok();
}

fv::Result<TileCutter::TileSetFolder> TileCutter::prepareTileSet(
    const std::optional<std::string>& planUtf8, const fv::AdditionalDataRecord& photo,
    uint32_t zoomLevel) {
  if (!planUtf8 || (!planUtf8->empty() && !isPlanFolderName(*planUtf8))) {
    return fv::Status::Error(
        fv::lineText("[error]Tile create error->shooting plan name is not a folder name!! = ",
                     fv::callerText(fv::codePageForLog(photo.shooting_plan_name))));
  }
  std::optional<TileSetFolder> folder;
  if (!planUtf8->empty()) folder = makeTileSetFolder(*planUtf8, zoomLevel);
  if (!folder) return fv::Status::Error("[error]Tile create error->tile folder create error!!");
  m_lastTileSetFolder = folder->system_path_utf8;
  const fv::Status prepared = m_metadata.prepareFile();
  if (!prepared) {
    std::error_code ec;
    fs::remove_all(folder->set_path, ec);
    // The metadata's own line, then the cut's.
    return fv::Status::Error(prepared.message +
                             "\n[error]Tile create error->Json file create error!!");
  }
  return std::move(*folder);
}

GridStatus TileCutter::layCuttingGrid(int cols, int rows, std::vector<TileCell>& cells) const {
  GridLayout layout;
  layout.width = cols;
  layout.height = rows;
  layout.offset_width = m_params.offset_width;
  layout.offset_height = m_params.offset_height;
  layout.start_x = m_params.tile_x_coord_start;
  layout.start_y = m_params.tile_y_coord_start;
  return layGrid(layout, cells);
}

// The decoder holds one core and the strip writer's workers theirs; the rest encode
// tiles in cutting order, each waiting for the rows under its cell and taking any strip
// that is ready first, so that no tile holds up the strips every later tile needs.
void TileCutter::startEarlyTiles(StripJpegWriter& writer, const cv::Mat& image,
                                 std::vector<std::thread>& threads) {
  layCuttingGrid(image.cols, image.rows, m_earlyCells);
  const size_t count = m_earlyCells.size();
  if (count == 0) return;
  if (m_png.size() < count) m_png.resize(count);
  m_encoded.assign(count, 0);
  const cv::Mat decoded = m_working;  // its buffer stays until the encoders are joined
  auto next = std::make_shared<std::atomic<size_t>>(0);
  const int workers =
      std::max(1, std::min<int>(static_cast<int>(count),
                                cv::getNumThreads() - 1 - StripJpegWriter::kStripWorkers));
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([this, &writer, decoded, next, count] {
      for (;;) {
        const size_t i = next->fetch_add(1);
        if (i >= count) return;
        const TileCell& c = m_earlyCells[i];
        if (c.x < 0 || c.y < 0 || c.x + kTileSize > decoded.cols ||
            c.y + kTileSize > decoded.rows) {
          continue;
        }
        // Strips come first: every tile below waits for them.
        while (writer.helpWithStrip()) {
        }
        if (!writer.waitDecoded(c.y + kTileSize)) return;
        try {
          m_encoded[i] =
              cv::imencode(".png", decoded(cv::Rect(c.x, c.y, kTileSize, kTileSize)), m_png[i]) ? 1
                                                                                                : 0;
        } catch (const cv::Exception&) {
          m_encoded[i] = 0;
        }
      }
    });
  }
}

// The tiles are independent: each is encoded (unless it was while "resize.jpg" was
// made) and written on its own core, the records follow in cutting order.
void TileCutter::encodeAndWriteTiles(const cv::Mat& image, const std::vector<TileCell>& cells,
                                     size_t count, const std::vector<std::string>& files) {
  StageTimer timer(m_timings, &TileJobTimings::encode_tiles);
  if (m_png.size() < count) m_png.resize(count);
  m_written.assign(count, 0);
  const bool early = m_workingKnown && &image == &m_working;
  cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const TileCell& c = cells[i];
      const size_t at = static_cast<size_t>(i);
      if (!(early && at < m_earlyCells.size() && m_encoded[at] && m_earlyCells[at].x == c.x &&
            m_earlyCells[at].y == c.y)) {
        if (at < m_encoded.size()) m_encoded[at] = 0;
        try {
          if (!cv::imencode(".png", image(cv::Rect(c.x, c.y, kTileSize, kTileSize)), m_png[i])) {
            continue;
          }
        } catch (const cv::Exception&) {
          continue;
        }
      }
      m_written[i] = writeNewFile(files[i], m_png[i]) ? 1 : 0;
    }
  });
}

fv::Status TileCutter::writeMetadataFile() {
  fv::Status written;
  {
    StageTimer timer(m_timings, &TileJobTimings::write_json);
    written = m_metadata.writeFile();
  }
  if (written) return written;
  // The metadata's own line, then the cut's.
  return fv::Status::Error(written.message + "\n[error]Tile create error->json file write error!!");
}

}  // namespace parqueta
}  // namespace fv
