/*
 * Moves images between OpenCV matrices and the port's image type. The sending side copies a matrix
 * in after fitsCameraImage accepts it, and cameraImageRefusal puts a failure of that same check
 * into words; the receiving side gets a view only once sizes and byte count agree.
 */
#include "common/camera_image.h"

#include <cstring>

namespace fv {

std::string cameraImageRefusal(const cv::Mat& decoded) {
  if (fitsCameraImage(decoded)) return "";
  const std::string size = std::to_string(decoded.cols) + " x " + std::to_string(decoded.rows);
  if (decoded.empty()) return "an empty image";
  if (decoded.type() != CV_8UC3 || decoded.dims != 2) {
    return size + " pixels, not three 8-bit channels";
  }
  // Empty images and wrong formats have returned above, so a side over 65535 is the only reason
  // left.
  return size + " pixels, more than a camera image's 16-bit width and height hold";
}

bool fillCameraImage(const cv::Mat& decoded, RTC::CameraImage& image) {
  if (!fitsCameraImage(decoded)) return false;
  const size_t row_bytes = static_cast<size_t>(decoded.cols) * 3;
  const size_t bytes = row_bytes * static_cast<size_t>(decoded.rows);
  image.width = static_cast<CORBA::UShort>(decoded.cols);
  image.height = static_cast<CORBA::UShort>(decoded.rows);
  image.pixels.length(static_cast<CORBA::ULong>(bytes));
  CORBA::Octet* out = image.pixels.get_buffer();
  // A matrix cut out of a larger one has gaps between its rows, so it is copied row by row to keep
  // the output packed.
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
