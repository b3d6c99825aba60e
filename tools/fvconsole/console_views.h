// The last map image (with its two corners) and the last crawler view (with its
// position) that arrived on the console's in-ports, kept for the save commands.
//
// Thread-safety: every member may be called from any thread (the component's cycle
// keeps what arrives, the front end saves); the values are copied under a lock.
#pragma once

#include <cstdint>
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

class ViewStore {
 public:
  // Keeps the image unless its bytes are not width x height x 3 (or it is empty); then
  // returns false with why.
  bool keepImage(ViewKind kind, uint32_t width, uint32_t height, const uint8_t* bytes,
                 size_t length, std::string& why);
  void keepMapStart(const Position& p);
  void keepMapEnd(const Position& p);
  void keepCrawlerPosition(const Position& p);

  std::optional<ViewImage> image(ViewKind kind) const;
  std::optional<Position> mapStart() const;
  std::optional<Position> mapEnd() const;
  std::optional<Position> crawlerPosition() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<ViewImage> m_map;
  std::optional<ViewImage> m_crawler;
  std::optional<Position> m_mapStart;
  std::optional<Position> m_mapEnd;
  std::optional<Position> m_crawlerPosition;
};

// A real as the print-out shows it: the shortest text that reads back as the same value.
std::string realText(double value);

// Writes `image` as a PNG file at `path` (whatever its name ends in); false with why.
bool savePng(const ViewImage& image, const std::string& path, std::string& why);

}  // namespace tools
}  // namespace fv
