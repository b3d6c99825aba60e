// What the store needs to know of a photograph file before it enters the catalogue:
// that it is there, that it is a JPEG or PNG image, its size, and for JPEG files the
// position and time a drone wrote into its EXIF block.
//
// Both read the bytes the caller has read (stores/local_file.h), so a file is opened
// once and only when it is a regular file.
//
// Thread-safety: pure functions of the file's contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fv {
namespace stores {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size from the file's header, or the reason the file cannot be used.
std::optional<ImageSize> probeImageSize(const std::vector<unsigned char>& bytes, std::string& why);

// EXIF data of a drone photograph; each value only when the file carries it.
struct ExifPosition {
  std::optional<double> latitude;            // degrees, south negative
  std::optional<double> longitude;           // degrees, west negative
  std::optional<double> altitude;            // metres above sea level, as recorded
  std::optional<double> direction;           // image direction, degrees
  std::optional<std::string> shooting_time;  // "YYYY-MM-DD hh:mm:ss"
  std::optional<std::string> model;          // camera model
};

ExifPosition readExif(const std::vector<unsigned char>& bytes);

}  // namespace stores
}  // namespace fv
