/*
 * Converts between OpenCV matrices and camera images, with a check in front of each direction.
 * Filling sets the sizes and copies the pixels, while viewing wraps the image's own buffer in a
 * matrix header.
 */
#include "common/camera_image.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "common/camera_image_check.h"

namespace fv {

namespace {
// 65535, the largest value the width and height fields hold; a side of 65536 would be cut to 0 by
// the casts in fillCameraImage.
constexpr int kMaxSide = std::numeric_limits<uint16_t>::max();
}  // namespace

bool fitsCameraImage(const cv::Mat& decoded) {
  return !decoded.empty() && decoded.type() == CV_8UC3 && decoded.dims == 2 &&
         decoded.cols <= kMaxSide && decoded.rows <= kMaxSide;
}

bool fillCameraImage(const cv::Mat& decoded, RTC::CameraImage& image) {
  if (!fitsCameraImage(decoded)) return false;
  const size_t row_bytes = static_cast<size_t>(decoded.cols) * 3;
  const size_t bytes = row_bytes * static_cast<size_t>(decoded.rows);
  image.width = static_cast<CORBA::UShort>(decoded.cols);
  image.height = static_cast<CORBA::UShort>(decoded.rows);
  // The length is set before the buffer is fetched, since setting it may allocate a new one.
  image.pixels.length(static_cast<CORBA::ULong>(bytes));
  CORBA::Octet* out = image.pixels.get_buffer();
  // A matrix cut out of a larger one has gaps between its rows; copying row by row leaves them
  // out.
  if (decoded.isContinuous()) {
    std::memcpy(out, decoded.data, bytes);
  } else {
    for (int y = 0; y < decoded.rows; ++y)
      std::memcpy(out + y * row_bytes, decoded.ptr(y), row_bytes);
  }
  return true;
}

bool cameraImageIntact(const RTC::CameraImage& image) {
  return checkCameraImage(image.width, image.height, image.pixels.length()) ==
         CameraImageFault::kNone;
}

cv::Mat cameraImageView(const RTC::CameraImage& image) {
  if (!cameraImageIntact(image)) return cv::Mat();
  // The sequence is read only through the view; OpenCV's type wants a non-const pointer.
  auto* pixels = const_cast<CORBA::Octet*>(image.pixels.get_buffer());
  return cv::Mat(image.height, image.width, CV_8UC3, pixels);
}

}  // namespace fv
