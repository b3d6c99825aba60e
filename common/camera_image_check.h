// The checks of a camera image (RTC::CameraImage: width, height and rows of width x 3
// bytes) that need no middleware: every reader's check before it touches the pixels (a
// zero size or a byte count other than width x height x 3 makes the image broken, so
// nothing is read or written past the end of what arrived), and every sender's check
// that a decoded image can travel at all (its sizes fit the 16-bit fields, so none is
// silently cut). Decision code that only decides whether an image could be sent uses
// this header and stays free of the port types.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <opencv2/core.hpp>

namespace fv {

enum class CameraImageFault {
  kNone,
  kZeroSize,   // width or height 0
  kByteCount,  // pixels hold fewer or more bytes than width x height x 3
};

constexpr CameraImageFault checkCameraImage(uint32_t width, uint32_t height,
                                            std::size_t byte_count) {
  if (width == 0 || height == 0) return CameraImageFault::kZeroSize;
  // Sizes come from 16-bit fields, so the product cannot overflow size_t.
  if (byte_count != static_cast<std::size_t>(width) * height * 3) {
    return CameraImageFault::kByteCount;
  }
  return CameraImageFault::kNone;
}

// The largest width or height a camera image's 16-bit fields hold.
constexpr int kCameraImageMaxSide = std::numeric_limits<uint16_t>::max();

// True when `decoded` can travel as a camera image: three 8-bit channels, at least one
// pixel, and width and height that fit in 16 bits.
inline bool fitsCameraImage(const cv::Mat& decoded) {
  return !decoded.empty() && decoded.type() == CV_8UC3 && decoded.dims == 2 &&
         decoded.cols <= kCameraImageMaxSide && decoded.rows <= kCameraImageMaxSide;
}

}  // namespace fv
