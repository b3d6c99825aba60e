// One baseline JPEG of a big image made on several threads: the image is cut into
// horizontal strips of whole MCU rows (16 pixel rows, 4:2:0), each strip is compressed
// alone by libjpeg with the same quality and the same tables, and the strips' entropy
// data are joined into one scan at restart markers. The restart interval is the MCUs of
// one strip, so a strip's data holds no marker of its own and a restart resets what a
// strip starts without (the DC predictions): the joined file holds the coefficients
// one whole-image compression with that interval gives, and decodes to its pixels.
//
// The joined file: the first strip's headers with the whole height in its SOF (its DRI
// carries the interval), then each strip's data with RSTn (n = 0..7 in turn) between two
// strips, then one EOI. A strip that is not what the join expects (other tables or
// width, a height of part MCU rows before the last, data that ends early or holds a
// marker) makes the join fail with why; nothing is made of it.
//
// An image of one strip is encoded as cv::imencode(".jpg", {IMWRITE_JPEG_QUALITY, q})
// does, with no restart markers.
//
// Thread-safety: the functions are reentrant; encodeJpegInStrips() uses OpenCV's
// parallel loop inside the call.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "common/status.h"

namespace fv {

// How an image is cut: every strip but the last has `mcu_rows` MCU rows.
struct JpegStripPlan {
  int strips = 0;
  int mcu_rows = 0;
  unsigned restart_interval = 0;  // MCUs of one strip: MCU columns x mcu_rows (< 2^16)
};

// The cut of a `width` x `height` image for `threads` threads (at least a few MCU rows a
// strip, so small images stay one strip). REQUIRES: width and height in 1..65500 (libjpeg's
// limit).
JpegStripPlan planJpegStrips(int width, int height, int threads);

// `rows` (8-bit BGR) alone as a baseline 4:2:0 JPEG at `quality` whose DRI says
// `restart_interval` (none when 0).
fv::Result<std::vector<uchar>> encodeJpegStrip(const cv::Mat& rows, int quality,
                                               unsigned restart_interval);

// The strips, encoded by encodeJpegStrip() from the rows of one image as a plan cuts
// them, as one JPEG `height` pixel rows high; fails with why when they do not join.
fv::Result<std::vector<uchar>> joinJpegStrips(const std::vector<std::vector<uchar>>& strips,
                                              int height);

// `image` (8-bit BGR) as one baseline JPEG at `quality`, cut for `threads` threads
// (cv::getNumThreads() when 0 or less).
fv::Result<std::vector<uchar>> encodeJpegInStrips(const cv::Mat& image, int quality,
                                                  int threads = 0);

}  // namespace fv
