// Reading and writing the job's JPEG files at libjpeg-turbo speed and, for the working
// image, on all cores, with results equal to OpenCV's.
//
// readColourImage(path) returns what cv::imread(path, cv::IMREAD_COLOR) returns, pixel
// for pixel. A plain YCbCr JPEG without a rotating EXIF orientation is decoded by
// TurboJPEG (the same library OpenCV uses, called without OpenCV's per-row copying); a
// JPEG written by writeJpegWithRestarts() is decoded in horizontal strips side by
// side, each strip starting at a restart marker and decoded with one MCU row of
// context above and below, so that the chroma upsampling at the strip edges sees the
// same rows as a whole-file decode. Anything else (other formats, other JPEG kinds,
// any decoder complaint) goes to cv::imread itself.
//
// writeJpegWithRestarts(path, image) writes what cv::imwrite(path, image,
// {IMWRITE_JPEG_RST_INTERVAL, <MCUs per row>}) writes: OpenCV's default JPEG settings
// with a restart marker after every row of MCUs. The strips are encoded side by side
// with cv::imencode and joined at their restart markers; a restart resets the
// encoder's state, so the joined file is the one the whole-image encoder writes.
//
// Thread-safety: both functions are reentrant; they use OpenCV's parallel loop inside
// the call and start no thread of their own.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace fv {
namespace parqueta {

cv::Mat readColourImage(const std::string& path);

bool writeJpegWithRestarts(const std::string& path, const cv::Mat& image);

}  // namespace parqueta
}  // namespace fv
