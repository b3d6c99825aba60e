// A PNG writer for large 8-bit colour images that compresses strips of rows side by
// side (OpenCV's parallel loop, inside the call). Each strip is its own raw deflate
// stream ended on a byte boundary, and the strips joined make one zlib stream, so the
// file is an ordinary PNG (one IDAT chunk, rows filtered with "Sub", zlib's fastest
// level) that every decoder reads.
//
// Thread-safety: reentrant.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/status.h"

namespace fv {
namespace vistrel {

// The PNG bytes of `image` (CV_8UC3, blue-green-red); empty when it cannot be encoded.
std::vector<uint8_t> encodePng(const cv::Mat& image);

// Encodes and writes the file, replacing it; fails, saying which step, when either
// does.
fv::Status writePng(const std::string& path, const cv::Mat& image);

}  // namespace vistrel
}  // namespace fv
