// The check every reader of a camera image (RTC::CameraImage: width, height and rows of
// width x 3 bytes) makes before it touches the pixels: a zero size or a byte count other
// than width x height x 3 makes the image broken, so nothing is read or written past
// the end of what arrived.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace fv
