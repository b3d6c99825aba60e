// The pieces the JPEG readers of common/jpeg share between their files; not for use
// outside common/jpeg.
#pragma once

#include <cstdio>

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <setjmp.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "common/jpeg/jpeg_codec.h"

namespace fv {
namespace jpeg_detail {

// libjpeg's complaints end the work: an error or a warning (corrupt data, a file
// that ends early) both jump back with the message.
struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpOnError(j_common_ptr c);
void jumpOnWarning(j_common_ptr c, int level);

// `image` made `rows` x `cols` 8-bit BGR; a new buffer is touched on all cores first.
void createTouched(cv::Mat& image, int rows, int cols);

enum class JpegOutcome { kDone, kNotMine, kTooLarge, kDamaged };

// The photograph `d` decoded into `image` as libjpeg's row by row decode gives it, as
// stored (no EXIF turn), reporting finished rows as it goes: one thread takes the
// entropy-coded data apart (the one part that must go in order) while others turn
// bands of its coefficients into pixels. kNotMine, with nothing done, for a file that
// is not one sequential scan of three components.
JpegOutcome decodeJpegInBands(const std::vector<uchar>& d, uint64_t max_pixels, cv::Mat& image,
                              const RowsDone& rows_done, ImageRead& read);

}  // namespace jpeg_detail
}  // namespace fv
