// Reading and writing the job's image files at libjpeg-turbo speed and, for the working
// image, on all cores, with results equal to OpenCV's.
//
// readColourImage(path, ...) returns the pixels cv::imread(path, cv::IMREAD_COLOR |
// cv::IMREAD_IGNORE_ORIENTATION) returns for a sound file, pixel for pixel: the image
// as stored, never turned by its EXIF orientation. A JPEG of one sequential scan is
// decoded by libjpeg (the same library OpenCV uses) on kJpegDecodeWorkers + 1 cores:
// the calling thread reads the entropy-coded data, the others turn bands of its
// coefficients into pixels through libjpeg's own decoder; finished rows are reported
// as they come. Any other JPEG is decoded by libjpeg row by row, without OpenCV's
// per-row copying. A JPEG written by writeJpegWithRestarts() is decoded in horizontal
// strips side by side, each strip starting at a restart marker and decoded with one
// MCU row of context above and below, so that the chroma upsampling at the strip edges
// sees the same rows as a whole-file decode. Other formats go to cv::imread. Unlike
// OpenCV, a JPEG the decoder complains about (corrupt data, a file that ends early) is
// refused as damaged, and a JPEG or PNG whose header is larger than the limit is
// refused before its pixels are allocated.
//
// writeJpegWithRestarts(path, image) writes what cv::imwrite(path, image,
// {cv::IMWRITE_JPEG_RST_INTERVAL, <MCUs per row>}) writes: OpenCV's default JPEG settings
// with a restart marker after every row of MCUs. The strips are encoded side by side
// by libjpeg with OpenCV's settings, reading the BGR rows in place, and joined at their
// restart markers; a restart resets the encoder's state, so the joined file is the one
// the whole-image encoder writes.
// StripJpegWriter makes the same file while the image is still being decoded, and
// decodes it back as it goes from the blocks its encoder wrote (what decoding the file
// gives, without the entropy decoding).
//
// Thread-safety: the functions are reentrant; they use OpenCV's parallel loop inside the
// call. A StripJpegWriter is driven from one thread, and any thread may wait in
// waitDecoded() until it is stopped; its workers end in stop(), finish() or when it is
// destroyed.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"

namespace fv {

namespace jpeg_detail {
struct CoefficientScratch;
}

constexpr uint64_t kNoPixelLimit = UINT64_MAX;

enum class ImageFault {
  kNone,
  kUnreadable,  // missing, empty, or not an image OpenCV reads
  kTooLarge,    // width x height of the header above the limit
  kDamaged,     // the decoder complained; `reason` holds its message
};

struct ImageRead {
  ImageFault fault = ImageFault::kNone;
  int width = 0;  // from the header, when it could be read
  int height = 0;
  std::string reason;
};

// The threads of its own a JPEG read turns the photograph's coefficients into pixels
// on, beside the thread that calls it.
constexpr int kJpegDecodeWorkers = 3;

// Called on the decoding thread: rows [0, rows) of `image` are final. `image` keeps its
// size and buffer until the read returns.
using RowsDone = std::function<void(const cv::Mat& image, int rows)>;

// Reads `path` into `image` (8-bit BGR), reusing its buffer when the size is the same.
// On a fault the content of `image` is unspecified.
ImageRead readColourImage(const std::string& path, uint64_t max_pixels, cv::Mat& image,
                          const RowsDone& rows_done = RowsDone());

// The image, or an empty one on any fault.
cv::Mat readColourImage(const std::string& path);

// Fails with the reason when the image is not 8-bit BGR or the file cannot be written.
fv::Status writeJpegWithRestarts(const std::string& path, const cv::Mat& image);

// Encodes an image into the bytes writeJpegWithRestarts() writes, strip by strip as
// rowsReady() says its rows are final, and decodes each strip back into `decoded`, so
// that after finish() `decoded` holds what reading the file gives.
class StripJpegWriter {
 public:
  explicit StripJpegWriter(cv::Mat& decoded);
  ~StripJpegWriter();
  StripJpegWriter(const StripJpegWriter&) = delete;
  StripJpegWriter& operator=(const StripJpegWriter&) = delete;

  // REQUIRES: the same 8-bit BGR image every call, `rows` not decreasing.
  void rowsReady(const cv::Mat& image, int rows);

  // Blocks until rows [0, rows) of `decoded` are final; false when they never will be
  // (encoding failed, or the writer stopped before their strips came).
  bool waitDecoded(int rows);

  // Encodes and decodes back the next strip whose rows have all come, on the calling
  // thread (a reader of `decoded` with nothing else to do); false when there is none.
  // stop() waits for a strip taken so.
  bool helpWithStrip();

  // The threads of its own that encode strips; helpers add to them.
  static constexpr int kStripWorkers = 3;

  // Ends the workers; strips whose rows all came are finished first. Readers blocked in
  // waitDecoded() then return.
  void stop();

  // Waits for the strips; false when not all rows came or encoding failed.
  bool finish(std::vector<uchar>& file);

  // finish() when the strips join, which leaves `decoded` as the strips gave it, so
  // readers may still be reading it; false, with nothing made, when they do not (then
  // finish() is the way, with no reader left).
  bool finishFromStrips(std::vector<uchar>& file);

  // After finish(): `decoded` holds the rows decoded strip by strip, the ones
  // waitDecoded() gave; otherwise finish() wrote over them.
  bool decodedFromStrips() const { return m_fromStrips; }

 private:
  static constexpr int kStripMcuRows = 4;

  void start(const cv::Mat& image);
  void work();
  // REQUIRES: m_mutex held.
  int takeReadyStrip();
  void encodeStrip(int strip, jpeg_detail::CoefficientScratch& scratch);
  // REQUIRES: m_mutex held.
  void advanceFinal();
  int finalRows() const;
  // REQUIRES: m_mutex held. A reader waits for rows that are now final.
  bool readerAwaits();
  void fail();
  // Each strip was decoded alone, so the pixel rows on either side of the joint with the
  // next were upsampled against the strip's own edge; a decode of the two MCU rows
  // around the joint gives them as a decode of the whole file does.
  bool mendJoint(int joint, jpeg_detail::CoefficientScratch& scratch);
  // REQUIRES: m_mutex held. Frees the coefficients of the strips beside `joint` that no
  // joint needs any more; the caller frees the ones it is given.
  void collectFreed(int joint, std::vector<int>& freed);

  cv::Mat& m_decoded;
  std::unique_ptr<struct EncodedStrips> m_strips;
  cv::Mat m_image;
  std::vector<int> m_params;
  bool m_started = false;
  std::atomic<bool> m_failed{false};
  int m_next = 0;     // the next strip to take; guarded by m_mutex
  int m_helpers = 0;  // threads in helpWithStrip(); guarded by m_mutex
  std::mutex m_mutex;
  std::condition_variable m_rowsChanged;
  int m_rows = 0;                   // guarded by m_mutex
  std::vector<char> m_stripDone;    // encoded and decoded; guarded by m_mutex
  std::vector<char> m_jointMended;  // guarded by m_mutex
  std::vector<char> m_freed;        // the strip's coefficients are gone; guarded by m_mutex
  int m_finalStrips = 0;            // strips [0, n) done with their joints; guarded by m_mutex
  bool m_stopping = false;          // guarded by m_mutex
  bool m_joined = false;            // the workers have ended; guarded by m_mutex
  bool m_fromStrips = false;
  int m_lowestWait = INT_MAX;  // the fewest rows a reader waits for; guarded by m_mutex
  std::condition_variable m_decodedChanged;
  std::vector<std::thread> m_workers;
};

}  // namespace fv
