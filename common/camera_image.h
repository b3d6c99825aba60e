// Camera images as they travel on the data ports (RTC::CameraImage: width, height and
// rows x columns x 3 bytes, blue, green, red, the rows following each other directly),
// and the checks both ends make: the sender never sends an image its 16-bit sizes cannot
// describe, the receiver never reads pixels that the sizes do not account for.
//
// Thread-safety: pure functions on the values they are given.
#pragma once

#include <rtm/DataTypes.h>

#include <opencv2/core.hpp>
#include <string>

#include "common/camera_image_check.h"

namespace fv {

// Why `decoded` cannot travel as a camera image, in the words a refusal line uses
// ("70000 x 1 pixels, more than a camera image's 16-bit width and height hold"), or ""
// when fitsCameraImage(decoded) is true.
std::string cameraImageRefusal(const cv::Mat& decoded);

// The only copy of a decoded image into a camera image. Sets width and height and copies the pixels
// as one block of rows x columns x 3 bytes. Leaves `image` as it was and returns false when
// fitsCameraImage(decoded) is false. The other members (time stamp, bpp, format, fDiv) are not
// touched.
bool fillCameraImage(const cv::Mat& decoded, RTC::CameraImage& image);

// True when width and height are not zero and the pixels are exactly
// width x height x 3 bytes: an image that fails is broken and must not be read. The rule
// itself is checkCameraImage (common/camera_image_check.h), which code free of the
// middleware uses directly.
bool cameraImageIntact(const RTC::CameraImage& image);

// The pixels of an intact image as a matrix that shares them (no copy; valid while
// `image` lives and is not changed); an empty matrix for a broken one.
cv::Mat cameraImageView(const RTC::CameraImage& image);

}  // namespace fv
