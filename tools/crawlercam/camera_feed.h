// What crawlercam sends: sets of four camera images (cameras A to D, BGR bytes) from a
// folder of images or from V4L2 cameras, and positions from a fixed value or a track
// file.
//
// Image folder: when it holds a "manifest.json" in the image store's import format, each
// of its shots is one set, cameras A to D from the shot's "cameras"; otherwise the image
// files (.jpg, .jpeg, .png, .bmp) in name order, four to a set, wrapping round to the
// first file when the last set is short. A file that cannot be used (empty, not an image,
// damaged, or larger than a set may carry) is skipped with its reason; a shot of the
// manifest with such a file is left out. The size is taken from the file's header before
// anything is decoded: each image may hold at most a quarter of limits.max_item_bytes, so
// that every set of four is one the crawler view's in-port takes.
//
// Track file: one position a line, "latitude longitude" or "latitude,longitude" in
// degrees; blank lines and lines beginning with '#' are skipped. Each set sent takes the
// next position, back to the first after the last.
//
// Thread-safety: plain values; one thread (the component's) uses each object.
#pragma once

#include <rtm/DataTypes.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

namespace fv {
namespace tools {

struct Position {
  double latitude = 0.0;
  double longitude = 0.0;
};

// A BGR image as it goes on the wire; false when the image is empty, not 8-bit BGR, or
// larger than the 16-bit sizes allow.
bool toCameraImage(const cv::Mat& bgr, RTC::CameraImage& out);

struct ImageFolder {
  std::vector<RTC::MultiCameraImages> sets;
  std::vector<std::string> skipped;  // "<file>: <why>", each file left out, in order
  std::string error;                 // why there is no set, when `sets` is empty
};

// The sets of an image folder whose sets must fit `max_item_bytes` (limits.max_item_bytes).
ImageFolder loadImageFolder(const std::string& folder, size_t max_item_bytes);

// The pixels one camera image of a set may have under `max_item_bytes`.
uint64_t maxCameraPixels(size_t max_item_bytes);

// "36.075,140.105" or "36.075 140.105".
bool parsePosition(const std::string& text, Position& out);

// The positions of a track file; empty with `error` ("<file>:<line>: ...") when a line
// is not a position or the file holds none.
std::vector<Position> loadTrack(const std::string& path, std::string& error);

// Frames from one to four V4L2 devices through OpenCV: camera i reads device i modulo the
// number of devices.
class LiveCameras {
 public:
  // False with `error` when a device cannot be opened.
  bool open(const std::vector<std::string>& devices, std::string& error);
  // One frame of each device, made into a set; false when a device gives no frame.
  bool grab(RTC::MultiCameraImages& set);
  bool isOpen() const { return !m_devices.empty(); }
  void close();

 private:
  std::vector<std::unique_ptr<cv::VideoCapture>> m_devices;
};

}  // namespace tools
}  // namespace fv
