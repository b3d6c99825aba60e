// The last map image (with its two corners) and the last crawler view (with its
// position) that arrived on the console's in-ports, kept for the save commands.
//
// Thread-safety: every member may be called from any thread (the component's cycle
// keeps what arrives, the front end saves); the values are taken under a lock. An image
// is kept once and never changed: a newer one replaces it, so readers share the kept
// image instead of copying its pixels, and one that a reader holds outlives its
// replacement.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fv {
namespace tools {

// Rows from the top, three bytes per pixel in blue, green, red order, no gaps.
struct ViewImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgr;
};

struct Position {
  double latitude = 0.0;
  double longitude = 0.0;
};

enum class ViewKind { kMap, kCrawler };

// A view as last announced: its image and the version that announced it.
struct AnnouncedView {
  std::shared_ptr<const ViewImage> image;
  uint64_t version = 0;
};

class ViewStore {
 public:
  // Keeps the image unless its bytes are not width x height x 3 (or it is empty); then
  // returns false with why.
  bool keepImage(ViewKind kind, uint32_t width, uint32_t height, const uint8_t* bytes,
                 size_t length, std::string& why);
  void keepMapStart(const Position& p);
  void keepMapEnd(const Position& p);
  void keepCrawlerPosition(const Position& p);

  // The image last kept, shared with the store and every other reader; null when none
  // has arrived.
  std::shared_ptr<const ViewImage> image(ViewKind kind) const;
  std::optional<Position> mapStart() const;
  std::optional<Position> mapEnd() const;
  std::optional<Position> crawlerPosition() const;

  // What arrived of a view in one cycle is announced once, after its image and its
  // positions are all kept, so a front end never shows an image with the last corners.
  void announce(ViewKind kind);
  // How many times `kind` has been announced.
  uint64_t version(ViewKind kind) const;
  // The image of the last announcement with its version, taken together: a newer image
  // kept but not announced yet is not in it.
  AnnouncedView announced(ViewKind kind) const;
  // Called by announce, without the store's lock (it may read the store).
  void setWatcher(std::function<void(ViewKind kind)> watcher);

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<const ViewImage> m_map;
  std::shared_ptr<const ViewImage> m_crawler;
  std::optional<Position> m_mapStart;
  std::optional<Position> m_mapEnd;
  std::optional<Position> m_crawlerPosition;
  uint64_t m_mapVersion = 0;
  uint64_t m_crawlerVersion = 0;
  std::shared_ptr<const ViewImage> m_mapAnnounced;
  std::shared_ptr<const ViewImage> m_crawlerAnnounced;
  std::function<void(ViewKind kind)> m_watcher;
};

// What the print-out says of the views. A live crawler view comes several times a second,
// two lines each would bury every other line, so one line tells a view, and only when
// what it says changes: at once for a new image size or map corners, and for a crawler
// that only moves at most once a period (the latest position, once the period has passed).
//
// Thread-safety: not thread-safe; the component's cycle owns it.
class ViewLines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ViewLines(Clock::duration move_period = std::chrono::seconds(1));

  // The line for what was announced of `kind` at `now` (as `views` now holds it), or
  // nothing when it says what was said last or a move is held back.
  std::optional<std::string> arrived(ViewKind kind, const ViewStore& views, Clock::time_point now);
  // The move held back, once its period has passed; asked every cycle.
  std::optional<std::string> due(Clock::time_point now);

 private:
  Clock::duration m_movePeriod;
  std::string m_mapSaid;
  std::string m_crawlerSize;  // as last said; empty before the first line
  std::string m_crawlerSaid;
  Clock::time_point m_crawlerSaidAt;
  std::string m_crawlerHeld;  // a move not said yet
};

// A real as the print-out shows it: the shortest text that reads back as the same value.
std::string realText(double value);

// A position as the print-out shows it ("36.07, 140.1"), "none" when there is none.
std::string positionText(const std::optional<Position>& p);

// `image` as PNG bytes; `fast` trades size for time (for a page that shows each image once).
bool encodePng(const ViewImage& image, bool fast, std::vector<uint8_t>& png, std::string& why);

// `image` as JPEG bytes (quality 90): what a page draws, a tenth of a PNG's bytes to send
// and to decode; the PNG stays the image as received. A big image is encoded in strips
// side by side, joined into one file.
bool encodeJpeg(const ViewImage& image, std::vector<uint8_t>& jpeg, std::string& why);

// Writes `image` as a PNG file at `path` (whatever its name ends in); false with why.
bool savePng(const ViewImage& image, const std::string& path, std::string& why);

}  // namespace tools
}  // namespace fv
