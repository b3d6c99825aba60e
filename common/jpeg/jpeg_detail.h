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

// `e` made libjpeg's error manager, for a struct's `err`: an error jumps back to `e.jump`
// with its message, and so does a warning when `warnings` (a decoder's corrupt data);
// the caller's setjmp, in its own frame, follows.
inline jpeg_error_mgr* jumpingErrors(JpegErrors& e, bool warnings) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jumpOnError;
  if (warnings) e.mgr.emit_message = jumpOnWarning;
  e.message[0] = '\0';
  return &e.mgr;
}

// A marker segment's big-endian 16-bit field.
inline unsigned be16(const uchar* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// libjpeg's output straight into a byte vector, grown as it fills and cut to size at the
// end; its capacity stays for the next compression into the same vector.
struct VectorDestination {
  jpeg_destination_mgr mgr;
  std::vector<uchar>* out;
};
// Makes `d` the destination of `c`, writing into `out`. REQUIRES: `d` outlives the
// compression.
void setVectorDestination(j_compress_ptr c, VectorDestination& d, std::vector<uchar>& out);

// `image` made `rows` x `cols` 8-bit BGR; a new buffer is touched on all cores first.
void createTouched(cv::Mat& image, int rows, int cols);

// Each component's block rows (v_samp_factor of them to an MCU row), from the first MCU
// row a decode asks for; and the MCUs in a row.
struct CoefficientRows {
  const JBLOCKROW* rows[MAX_COMPONENTS] = {};
  int mcusPerRow = 0;
};

// What decodeCoefficients() keeps from one call to the next.
struct CoefficientScratch {
  std::vector<uchar> headers;
  cv::Mat context;
};

// The pixels (BGR) libjpeg decodes from the sequential JPEG whose bytes up to the end
// of its SOS segment are `file[0, scanData)`, with `height` in place of the height at
// `file[sofHeight]` and its MCUs taken from `rows` instead of entropy-coded data: pixel
// rows [skip, skip + keep) of it go to `dst`, `step` bytes apart. `space`, unless
// JCS_UNKNOWN, is the colour space of the file the headers came from. False on any
// complaint of libjpeg's, with it in `failure` (JMSG_LENGTH_MAX bytes).
// No object with a destructor may live in a caller's frame that libjpeg can jump over:
// this one keeps its own.
bool decodeCoefficients(const uchar* file, size_t scanData, size_t sofHeight, int height,
                        J_COLOR_SPACE space, const CoefficientRows& rows, int skip, int keep,
                        uchar* dst, size_t step, CoefficientScratch& scratch, char* failure);

// The quantized blocks a compressor hands its entropy coder, kept as they go by.
class CapturedCoefficients {
 public:
  // REQUIRES: after jpeg_start_compress(), before any row is written; `cinfo` keeps
  // its client_data for this.
  void attach(j_compress_ptr cinfo);
  // The rows from MCU row `first` on.
  CoefficientRows from(int first) const;
  // Hands the memory of the blocks over, for another capture to reuse().
  std::vector<JCOEF> release();
  // REQUIRES: before attach().
  void reuse(std::vector<JCOEF>&& memory) { m_coefficients = std::move(memory); }

 private:
  static boolean encodeMcu(j_compress_ptr cinfo, JBLOCKROW* mcu);

  boolean (*m_encode)(j_compress_ptr, JBLOCKROW*) = nullptr;
  long m_next = 0;
  int m_mcusPerRow = 0;
  int m_components = 0;
  int m_vSamp[MAX_COMPONENTS] = {};
  std::vector<JCOEF> m_coefficients;
  std::vector<JBLOCKROW> m_rows[MAX_COMPONENTS];
};

// `rows` (8-bit BGR) compressed as one baseline JPEG into `out`: libjpeg's defaults
// (4:2:0, standard tables) at `quality`, a restart marker every `restartInterval` MCUs
// (0: none), the quantized blocks handed to `capture` when it is given. False on any
// complaint of libjpeg's, with it in `failure` (JMSG_LENGTH_MAX bytes) when given.
bool compressBgrRows(const cv::Mat& rows, int quality, unsigned restartInterval,
                     std::vector<uchar>& out, CapturedCoefficients* capture, char* failure);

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
