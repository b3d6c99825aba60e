/*
 * Keeps the newest map image and crawler view with their positions, decides which arrivals deserve
 * a printed line, and encodes images as PNG or JPEG. An arrival goes through the keep calls and
 * then announce, which raises the version and sets aside the image that announced returns. Images
 * are shared by pointer, so the store's one mutex guards only short copies. ViewLines has its own
 * state without a lock, and needs regular calls of due to release a move it held back.
 */
#include "console_views.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <utility>

#include "common/jpeg/jpeg_strips.h"

namespace fv {
namespace tools {

bool ViewStore::keepImage(ViewKind kind, uint32_t width, uint32_t height, const uint8_t* bytes,
                          size_t length, std::string& why) {
  // Widened before multiplying: 40000 x 40000 x 3 is 4800000000, which does not fit in 32 bits. A
  // zero side is tested apart, because zero bytes would match it.
  const uint64_t expected = uint64_t(width) * height * 3;
  if (width == 0 || height == 0 || expected != length) {
    why = std::to_string(length) + " bytes for " + std::to_string(width) + " x " +
          std::to_string(height) + " pixels";
    return false;
  }
  // The one copy of the pixels: the port's buffer is its own and is read into again.
  auto image = std::make_shared<ViewImage>();
  image->width = width;
  image->height = height;
  image->bgr.assign(bytes, bytes + length);
  // Locked only after the pixels are copied, so readers do not wait for that copy.
  std::lock_guard<std::mutex> lock(m_mutex);
  (kind == ViewKind::kMap ? m_map : m_crawler) = std::move(image);
  return true;
}

void ViewStore::keepMapStart(const Position& p) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapStart = p;
}

void ViewStore::keepMapEnd(const Position& p) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapEnd = p;
}

void ViewStore::keepCrawlerPosition(const Position& p) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_crawlerPosition = p;
}

std::shared_ptr<const ViewImage> ViewStore::image(ViewKind kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return kind == ViewKind::kMap ? m_map : m_crawler;
}

std::optional<Position> ViewStore::mapStart() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mapStart;
}

std::optional<Position> ViewStore::mapEnd() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mapEnd;
}

std::optional<Position> ViewStore::crawlerPosition() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_crawlerPosition;
}

// Versions start at 0, so the first announcement has version 1. The image set aside is null when
// only positions have been kept so far.
void ViewStore::announce(ViewKind kind) {
  std::function<void(ViewKind)> watcher;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (kind == ViewKind::kMap) {
      ++m_mapVersion;
      m_mapAnnounced = m_map;
    } else {
      ++m_crawlerVersion;
      m_crawlerAnnounced = m_crawler;
    }
    // Copied so that it can be called after the lock is released; the mutex is not recursive, and
    // a watcher that reads the store would block on it for good.
    watcher = m_watcher;
  }
  if (watcher) watcher(kind);
}

uint64_t ViewStore::version(ViewKind kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return kind == ViewKind::kMap ? m_mapVersion : m_crawlerVersion;
}

AnnouncedView ViewStore::announced(ViewKind kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return kind == ViewKind::kMap ? AnnouncedView{m_mapAnnounced, m_mapVersion}
                                : AnnouncedView{m_crawlerAnnounced, m_crawlerVersion};
}

void ViewStore::setWatcher(std::function<void(ViewKind kind)> watcher) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watcher = std::move(watcher);
}

std::string positionText(const std::optional<Position>& p) {
  return p ? realText(p->latitude) + ", " + realText(p->longitude) : std::string("none");
}

namespace {

std::string sizeText(const std::shared_ptr<const ViewImage>& image) {
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height)
               : std::string("none");
}

}  // namespace

ViewLines::ViewLines(Clock::duration move_period) : m_movePeriod(move_period) {}

std::optional<std::string> ViewLines::arrived(ViewKind kind, const ViewStore& views,
                                              Clock::time_point now) {
  const std::shared_ptr<const ViewImage> image = views.image(kind);
  if (kind == ViewKind::kMap) {
    const std::string line = "map image = " + sizeText(image) + ", corners " +
                             positionText(views.mapStart()) + " to " + positionText(views.mapEnd());
    // Size and corners are compared as one text, so a change in either gives a new line.
    if (line == m_mapSaid) return std::nullopt;
    m_mapSaid = line;
    return line;
  }
  const std::string size = sizeText(image);
  const std::string line =
      "crawler view = " + size + ", position " + positionText(views.crawlerPosition());
  if (line == m_crawlerSaid) {
    // Without this, due would later print a position that the crawler has already left.
    m_crawlerHeld.clear();  // back where it was last said
    return std::nullopt;
  }
  // Only a move at the same size waits, and a later move overwrites the held one. With a period of
  // 1 s and a line said at 0 s, moves at 0.3 s and 0.6 s are held, and due gives the second from 1
  // s on. The first line is not held, as m_crawlerSize is empty and a size text is not.
  if (size == m_crawlerSize && now - m_crawlerSaidAt < m_movePeriod) {
    m_crawlerHeld = line;
    return std::nullopt;
  }
  m_crawlerSize = size;
  m_crawlerSaid = line;
  m_crawlerSaidAt = now;
  m_crawlerHeld.clear();
  return line;
}

std::optional<std::string> ViewLines::due(Clock::time_point now) {
  if (m_crawlerHeld.empty() || now - m_crawlerSaidAt < m_movePeriod) return std::nullopt;
  // m_crawlerSize needs no change, since a held line has the size that was last said.
  m_crawlerSaid.swap(m_crawlerHeld);
  m_crawlerHeld.clear();
  m_crawlerSaidAt = now;
  return m_crawlerSaid;
}

std::string realText(double value) {
  char text[40];
  // Stops at the first precision whose text reads back as the same value; 17 digits are enough for
  // every finite double. 36.07 is done at 6 digits, 0.1234567 needs 7. A NaN equals nothing, so it
  // runs through to the last text.
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(text, sizeof(text), "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

namespace {

bool encodeAs(const ViewImage& image, const char* extension, const char* format,
              const std::vector<int>& params, std::vector<uint8_t>& out, std::string& why) {
  // Wraps the pixels without copying them, so the image must outlive it. The cast is there for the
  // constructor; encoding only reads the pixels.
  const cv::Mat pixels(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                       const_cast<uint8_t*>(image.bgr.data()));
  // OpenCV reports some failures by an exception and others by returning false; both end here as
  // false with a reason.
  try {
    if (!cv::imencode(extension, pixels, out, params)) {
      why = std::string("the image cannot be encoded as ") + format;
      return false;
    }
  } catch (const cv::Exception& e) {
    why = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool encodePng(const ViewImage& image, bool fast, std::vector<uint8_t>& png, std::string& why) {
  // Level 0 stores the pixels uncompressed; an empty list leaves the level to OpenCV.
  return encodeAs(image, ".png", "PNG",
                  fast ? std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, 0} : std::vector<int>{}, png,
                  why);
}

bool encodeJpeg(const ViewImage& image, std::vector<uint8_t>& jpeg, std::string& why) {
  const cv::Mat pixels(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                       const_cast<uint8_t*>(image.bgr.data()));
  fv::Result<std::vector<uchar>> encoded = fv::encodeJpegInStrips(pixels, 90);
  if (!encoded.ok()) {
    why = "the image cannot be encoded as JPEG: " + encoded.message();
    return false;
  }
  jpeg = std::move(encoded.value());
  return true;
}

bool savePng(const ViewImage& image, const std::string& path, std::string& why) {
  std::vector<uint8_t> png;
  // Encoded before the file is opened, so a failure here leaves a file already at that path as it
  // was.
  if (!encodePng(image, false, png, why)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closed before the test, because a write can fail as late as the final flush, for example on a
  // full disk.
  out.close();
  if (!out) {
    why = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace tools
}  // namespace fv
