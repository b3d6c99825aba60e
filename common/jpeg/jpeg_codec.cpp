#include "common/jpeg/jpeg_codec.h"

#include <turbojpeg.h>

#include "common/jpeg/jpeg_detail.h"

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <setjmp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace fv {

namespace jpeg_detail {

// A fresh image of 36 MB costs tens of milliseconds of page faults when its first
// writer is one thread; touching it on all cores first takes that off the decode. An
// image that keeps its buffer from the last request is not touched again.
void createTouched(cv::Mat& image, int rows, int cols) {
  const uchar* before = image.data;
  image.create(rows, cols, CV_8UC3);
  if (image.data == before) return;
  cv::parallel_for_(
      cv::Range(0, rows),
      [&](const cv::Range& r) {
        std::memset(image.ptr(r.start), 0, image.step * static_cast<size_t>(r.end - r.start));
      },
      16);
}

[[noreturn]] void jumpOnError(j_common_ptr c) {
  JpegErrors* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

void jumpOnWarning(j_common_ptr c, int level) {
  if (level < 0) jumpOnError(c);
}

namespace {

void destinationInit(j_compress_ptr c) {
  VectorDestination* d = reinterpret_cast<VectorDestination*>(c->dest);
  d->out->resize(std::max<size_t>(64 * 1024, d->out->capacity()));
  d->mgr.next_output_byte = d->out->data();
  d->mgr.free_in_buffer = d->out->size();
}

boolean destinationGrow(j_compress_ptr c) {
  VectorDestination* d = reinterpret_cast<VectorDestination*>(c->dest);
  const size_t used = d->out->size();  // a full buffer: libjpeg asks only when it is
  d->out->resize(used * 2);
  d->mgr.next_output_byte = d->out->data() + used;
  d->mgr.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void destinationTerm(j_compress_ptr c) {
  VectorDestination* d = reinterpret_cast<VectorDestination*>(c->dest);
  d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

}  // namespace

void setVectorDestination(j_compress_ptr c, VectorDestination& d, std::vector<uchar>& out) {
  d.mgr.init_destination = destinationInit;
  d.mgr.empty_output_buffer = destinationGrow;
  d.mgr.term_destination = destinationTerm;
  d.out = &out;
  c->dest = &d.mgr;
}

// No object with a destructor lives in this frame: the error path is a longjmp.
bool compressBgrRows(const cv::Mat& rows, int quality, unsigned restartInterval,
                     std::vector<uchar>& out, CapturedCoefficients* capture, char* failure) {
  if (rows.empty() || rows.type() != CV_8UC3) return false;
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_detail::jumpingErrors(errors, false);
  if (setjmp(errors.jump)) {
    if (failure != nullptr) std::memcpy(failure, errors.message, sizeof(errors.message));
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  VectorDestination dest;
  setVectorDestination(&cinfo, dest, out);
  cinfo.image_width = static_cast<JDIMENSION>(rows.cols);
  cinfo.image_height = static_cast<JDIMENSION>(rows.rows);
  cinfo.input_components = 3;
  // The BGR rows as they lie: the same colour arithmetic as OpenCV's RGB copy. The
  // defaults' sampling is 4:2:0, as OpenCV writes it, so the MCU is 16 x 16.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  cinfo.restart_interval = restartInterval;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (capture != nullptr) capture->attach(&cinfo);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW lines[16];
    const int at = static_cast<int>(cinfo.next_scanline);
    const int count = std::min(16, rows.rows - at);
    for (int i = 0; i < count; ++i) lines[i] = const_cast<uchar*>(rows.ptr(at + i));
    jpeg_write_scanlines(&cinfo, lines, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace jpeg_detail

namespace {

using jpeg_detail::be16;
using jpeg_detail::createTouched;
using jpeg_detail::JpegErrors;
using jpeg_detail::JpegOutcome;

using Bytes = std::vector<uchar>;

// The MCU of a 4:2:0 image, the layout OpenCV's encoder writes by default.
constexpr int kMcu = 16;

// Where the parts of a baseline JPEG lie.
struct JpegLayout {
  size_t sof_height = 0;  // offset of the SOF's 16-bit height
  size_t sos = 0;         // offset of the SOS marker
  size_t data = 0;        // first byte of the entropy-coded data
  size_t eoi = 0;         // offset of the EOI marker
  int width = 0, height = 0;
  unsigned restart_interval = 0;
  bool baseline420 = false;      // 8-bit baseline, 3 components, Y 2x2, Cb and Cr 1x1
  std::vector<size_t> restarts;  // offsets of the RSTn markers, in order
};

// The segments from SOI to the SOS of the one scan.
bool parseHeaders(const Bytes& d, JpegLayout& L) {
  const size_t n = d.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t pos = 2;
  for (;;) {
    if (pos + 4 > n || d[pos] != 0xFF) return false;
    const uchar marker = d[pos + 1];
    if (marker == 0xFF) {
      ++pos;  // fill byte
      continue;
    }
    const size_t len = be16(&d[pos + 2]);
    if (len < 2 || pos + 2 + len > n) return false;
    const uchar* seg = &d[pos + 4];
    if (marker == 0xC0) {
      if (len < 17 || seg[0] != 8 || seg[5] != 3) return false;
      L.sof_height = pos + 5;
      L.height = static_cast<int>(be16(seg + 1));
      L.width = static_cast<int>(be16(seg + 3));
      L.baseline420 = seg[7] == 0x22 && seg[10] == 0x11 && seg[13] == 0x11;
    } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return false;  // progressive, lossless, arithmetic: not this reader's kind
    } else if (marker == 0xDD && len >= 4) {
      L.restart_interval = be16(seg);
    } else if (marker == 0xDA) {
      if (L.sof_height == 0) return false;
      L.sos = pos;
      L.data = pos + 2 + len;
      return true;
    }
    pos += 2 + len;
  }
}

// The restart markers and the EOI of the entropy-coded data, which holds 0xFF only
// before a stuffed 0x00 or a marker.
bool parseScan(const Bytes& d, JpegLayout& L) {
  const size_t n = d.size();
  for (size_t i = L.data; i + 1 < n; ++i) {
    const void* ff = std::memchr(&d[i], 0xFF, n - 1 - i);
    if (ff == nullptr) break;
    i = static_cast<size_t>(static_cast<const uchar*>(ff) - d.data());
    const uchar m = d[i + 1];
    if (m == 0x00 || m == 0xFF) continue;
    if (m >= 0xD0 && m <= 0xD7) {
      L.restarts.push_back(i);
      ++i;
      continue;
    }
    if (m == 0xD9) {
      L.eoi = i;
      return L.width > 0 && L.height > 0;
    }
    return false;  // a second scan or another marker: not this reader's kind
  }
  return false;
}

bool parseLayout(const Bytes& d, JpegLayout& L) { return parseHeaders(d, L) && parseScan(d, L); }

bool readBytes(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// TurboJPEG into `rows` rows of BGR pixels at `dst` (`step` bytes apart); false on
// any error or warning, and unless the image is `width` x `rows` in YCbCr.
bool turboDecodeInto(const uchar* data, size_t size, int width, int rows, uchar* dst, size_t step) {
  tjhandle h = tjInitDecompress();
  if (h == nullptr) return false;
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &w, &ht, &subsamp,
                                &colorspace) == 0 &&
            colorspace == TJCS_YCbCr && w == width && ht == rows;
  if (ok) {
    ok = tjDecompress2(h, data, static_cast<unsigned long>(size), dst, w, static_cast<int>(step),
                       ht, TJPF_BGR, TJFLAG_STOPONWARNING) == 0;
  }
  tjDestroy(h);
  return ok;
}

void putRestart(Bytes& out, unsigned number) {
  out.push_back(0xFF);
  out.push_back(static_cast<uchar>(0xD0 + (number & 7)));
}

// The JPEG of MCU rows [first, last) alone, cut from a file with a restart marker
// after every MCU row; `height` is its pixel height.
Bytes cutRows(const Bytes& d, const JpegLayout& L, int first, int last, int& height) {
  Bytes part(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(L.data));
  height = std::min(last * kMcu, L.height) - first * kMcu;
  part[L.sof_height] = static_cast<uchar>(height >> 8);
  part[L.sof_height + 1] = static_cast<uchar>(height & 0xFF);
  const int mcuRows = static_cast<int>(L.restarts.size()) + 1;
  for (int r = first; r < last; ++r) {
    const size_t begin = r == 0 ? L.data : L.restarts[r - 1] + 2;
    const size_t end = r + 1 < mcuRows ? L.restarts[r] : L.eoi;
    if (r > first) putRestart(part, static_cast<unsigned>(r - first - 1));
    part.insert(part.end(), d.begin() + static_cast<std::ptrdiff_t>(begin),
                d.begin() + static_cast<std::ptrdiff_t>(end));
  }
  part.push_back(0xFF);
  part.push_back(0xD9);
  return part;
}

bool decodeRowsInto(const Bytes& d, const JpegLayout& L, int first, int last, uchar* dst,
                    size_t step) {
  int height = 0;
  const Bytes part = cutRows(d, L, first, last, height);
  return turboDecodeInto(part.data(), part.size(), L.width, height, dst, step);
}

// Each strip of MCU rows [a, b) is decoded straight into its rows of the image. A strip
// decoded alone sees its edges as the image's: the chroma upsampling then gets its
// first and its last pixel row wrong (each blends with the chroma row across the edge).
// Those two rows are taken from a decode of the two MCU rows around the edge instead.
bool decodeInStrips(const Bytes& d, const JpegLayout& L, cv::Mat& image) {
  const int mcuRows = (L.height + kMcu - 1) / kMcu;
  const int mcuCols = (L.width + kMcu - 1) / kMcu;
  if (!L.baseline420 || L.restart_interval != static_cast<unsigned>(mcuCols) ||
      static_cast<int>(L.restarts.size()) != mcuRows - 1) {
    return false;
  }
  const int strips = std::max(1, std::min(mcuRows / 8, cv::getNumThreads()));
  const int per_strip = (mcuRows + strips - 1) / strips;
  image.create(L.height, L.width, CV_8UC3);
  std::atomic<bool> ok{true};
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    cv::Mat edge(2 * kMcu, L.width, CV_8UC3);
    for (int s = range.start; s < range.end && ok; ++s) {
      const int a = s * per_strip, b = std::min(mcuRows, a + per_strip);
      if (a >= b) continue;
      bool good = decodeRowsInto(d, L, a, b, image.ptr(a * kMcu), image.step);
      if (good && a > 0) {
        good = decodeRowsInto(d, L, a - 1, a + 1, edge.data, edge.step);
        if (good) edge.row(kMcu).copyTo(image.row(a * kMcu));
      }
      if (good && b < mcuRows) {
        good = decodeRowsInto(d, L, b - 1, b + 1, edge.data, edge.step);
        if (good) edge.row(kMcu - 1).copyTo(image.row(b * kMcu - 1));
      }
      if (!good) ok = false;
    }
  });
  return ok;
}

}  // namespace

namespace {

// The bytes cv::imencode(".jpg", rows, out, {cv::IMWRITE_JPEG_RST_INTERVAL,
// restartInterval}) gives: OpenCV's settings (quality 95, 4:2:0, no optimised tables,
// baseline), but libjpeg reads the BGR rows in place, many at a time, where OpenCV turns
// every row into RGB in a copy first; the colour conversion is the same arithmetic for
// either order of the channels.
bool encodeBgrRows(const cv::Mat& rows, unsigned restartInterval, Bytes& out,
                   jpeg_detail::CapturedCoefficients* capture = nullptr) {
  return jpeg_detail::compressBgrRows(rows, 95, restartInterval, out, capture, nullptr);
}

}  // namespace

// A working image encoded in horizontal strips of whole MCU rows, each strip a JPEG
// of its own with a restart marker after every MCU row.
struct EncodedStrips {
  int per_strip = 0;  // MCU rows in each strip (the last may hold fewer)
  std::vector<Bytes> encoded;
  std::vector<JpegLayout> layouts;
  // What each strip's decode and its joints' are made from, until they are made; then
  // their memory goes to the strips still to come. `spare` is guarded by the writer's
  // mutex.
  std::vector<jpeg_detail::CapturedCoefficients> coefficients;
  std::vector<std::vector<JCOEF>> spare;
};

namespace {

bool encodeStrips(const cv::Mat& image, const std::vector<int>& params, EncodedStrips& strips) {
  const int mcuRows = (image.rows + kMcu - 1) / kMcu;
  const int count = std::max(1, std::min(mcuRows / 4, cv::getNumThreads() * 2));
  strips.per_strip = (mcuRows + count - 1) / count;
  strips.encoded.assign(static_cast<size_t>(count), Bytes());
  strips.layouts.assign(static_cast<size_t>(count), JpegLayout());
  std::atomic<bool> ok{true};
  cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end && ok; ++s) {
      const int a = s * strips.per_strip, b = std::min(mcuRows, a + strips.per_strip);
      if (a >= b) continue;
      const cv::Mat rows = image.rowRange(a * kMcu, std::min(b * kMcu, image.rows));
      try {
        if (!encodeBgrRows(rows, static_cast<unsigned>(params[1]), strips.encoded[s]) ||
            !parseLayout(strips.encoded[s], strips.layouts[s]) || !strips.layouts[s].baseline420) {
          ok = false;
        }
      } catch (const cv::Exception&) {
        ok = false;
      }
    }
  });
  return ok;
}

// The strips' data join at restart markers into one scan only when every strip carries
// the same tables and settings as the first (its height aside).
bool stripsShareHeaders(const EncodedStrips& strips) {
  const Bytes& e0 = strips.encoded[0];
  const JpegLayout& L0 = strips.layouts[0];
  for (size_t s = 1; s < strips.encoded.size(); ++s) {
    const Bytes& e = strips.encoded[s];
    if (e.empty()) continue;
    const JpegLayout& Ls = strips.layouts[s];
    const bool same =
        Ls.data == L0.data && Ls.sof_height == L0.sof_height &&
        std::equal(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(Ls.sof_height), e0.begin()) &&
        std::equal(e.begin() + static_cast<std::ptrdiff_t>(Ls.sof_height + 2),
                   e.begin() + static_cast<std::ptrdiff_t>(Ls.data),
                   e0.begin() + static_cast<std::ptrdiff_t>(L0.sof_height + 2));
    if (!same) return false;
  }
  return true;
}

// The first strip's headers with the whole image's height, then every strip's data with
// its restart markers renumbered in one run.
void joinStrips(const EncodedStrips& strips, int rows, Bytes& out) {
  const JpegLayout& L0 = strips.layouts[0];
  size_t size = L0.data + 2;
  for (const Bytes& e : strips.encoded) size += e.size();
  out.clear();
  out.reserve(size);
  out.insert(out.end(), strips.encoded[0].begin(),
             strips.encoded[0].begin() + static_cast<std::ptrdiff_t>(L0.data));
  out[L0.sof_height] = static_cast<uchar>(rows >> 8);
  out[L0.sof_height + 1] = static_cast<uchar>(rows & 0xFF);
  for (size_t s = 0; s < strips.encoded.size(); ++s) {
    const Bytes& e = strips.encoded[s];
    if (e.empty()) continue;
    const JpegLayout& L = strips.layouts[s];
    const unsigned firstRow = static_cast<unsigned>(s) * static_cast<unsigned>(strips.per_strip);
    if (s > 0) putRestart(out, firstRow - 1);
    size_t from = L.data;
    unsigned k = 0;
    for (size_t rst : L.restarts) {
      out.insert(out.end(), e.begin() + static_cast<std::ptrdiff_t>(from),
                 e.begin() + static_cast<std::ptrdiff_t>(rst));
      putRestart(out, firstRow + k);
      ++k;
      from = rst + 2;
    }
    out.insert(out.end(), e.begin() + static_cast<std::ptrdiff_t>(from),
               e.begin() + static_cast<std::ptrdiff_t>(L.eoi));
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

// The photograph decoded by libjpeg row by row into `image`, as stored (no EXIF turn),
// reporting finished rows as it goes. CMYK files are left to OpenCV's conversion.
// No object with a destructor lives in this frame: the error path is a longjmp.
JpegOutcome decodeJpegRows(const Bytes& d, uint64_t max_pixels, cv::Mat& image,
                           const RowsDone& rows_done, ImageRead& read) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_detail::jumpingErrors(errors, true);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    read.reason = errors.message;
    return JpegOutcome::kDamaged;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&cinfo, TRUE);
  read.width = static_cast<int>(cinfo.image_width);
  read.height = static_cast<int>(cinfo.image_height);
  if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > max_pixels) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kTooLarge;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kNotMine;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  createTouched(image, static_cast<int>(cinfo.output_height), static_cast<int>(cinfo.output_width));
  const int rows = image.rows;
  int reported = 0;
  while (static_cast<int>(cinfo.output_scanline) < rows) {
    JSAMPROW lines[4];
    const int at = static_cast<int>(cinfo.output_scanline);
    const int count = std::min(4, rows - at);
    for (int i = 0; i < count; ++i) lines[i] = image.ptr(at + i);
    jpeg_read_scanlines(&cinfo, lines, static_cast<JDIMENSION>(count));
    const int now = static_cast<int>(cinfo.output_scanline);
    if (rows_done && (now - reported >= kMcu || now == rows)) {
      rows_done(image, now);
      reported = now;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return JpegOutcome::kDone;
}

// Width and height from a PNG's IHDR, so its size is known before OpenCV allocates.
bool pngHeaderSize(const Bytes& d, int& width, int& height) {
  static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (d.size() < 24 || std::memcmp(d.data(), kSignature, 8) != 0) return false;
  const auto be32 = [&](size_t at) {
    return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) |
           uint32_t(d[at + 3]);
  };
  width = static_cast<int>(std::min<uint32_t>(be32(16), INT32_MAX));
  height = static_cast<int>(std::min<uint32_t>(be32(20), INT32_MAX));
  return true;
}

bool tooLarge(int width, int height, uint64_t max_pixels) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > max_pixels;
}

ImageRead readBytesAsColour(const Bytes& d, const std::string& path, uint64_t max_pixels,
                            cv::Mat& image, const RowsDone& rows_done) {
  ImageRead read;
  JpegLayout L;
  // Only a file with a restart marker after every MCU row decodes in strips; the scan of
  // the whole entropy-coded data for the markers is left out for any other (a camera's
  // photograph has none), which libjpeg decodes row by row below.
  if (parseHeaders(d, L) && L.baseline420 && L.restart_interval > 0 && parseScan(d, L)) {
    read.width = L.width;
    read.height = L.height;
    if (tooLarge(L.width, L.height, max_pixels)) {
      read.fault = ImageFault::kTooLarge;
      return read;
    }
    if (decodeInStrips(d, L, image)) {
      if (rows_done) rows_done(image, image.rows);
      return read;
    }
  }
  if (d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
    read = ImageRead();
    JpegOutcome outcome = jpeg_detail::decodeJpegInBands(d, max_pixels, image, rows_done, read);
    if (outcome == JpegOutcome::kNotMine) {
      read = ImageRead();
      outcome = decodeJpegRows(d, max_pixels, image, rows_done, read);
    }
    switch (outcome) {
      case JpegOutcome::kDone:
        return read;
      case JpegOutcome::kTooLarge:
        read.fault = ImageFault::kTooLarge;
        return read;
      case JpegOutcome::kDamaged:
        read.fault = ImageFault::kDamaged;
        return read;
      case JpegOutcome::kNotMine:
        break;
    }
  } else if (pngHeaderSize(d, read.width, read.height) &&
             tooLarge(read.width, read.height, max_pixels)) {
    read.fault = ImageFault::kTooLarge;
    return read;
  }
  try {
    image = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    image.release();
  }
  if (image.empty()) {
    read.fault = ImageFault::kUnreadable;
    return read;
  }
  read.width = image.cols;
  read.height = image.rows;
  if (rows_done) rows_done(image, image.rows);
  return read;
}

}  // namespace

ImageRead readColourImage(const std::string& path, uint64_t max_pixels, cv::Mat& image,
                          const RowsDone& rows_done) {
  Bytes d;
  if (!readBytes(path, d)) {
    image.release();
    ImageRead read;
    read.fault = ImageFault::kUnreadable;
    return read;
  }
  return readBytesAsColour(d, path, max_pixels, image, rows_done);
}

cv::Mat readColourImage(const std::string& path) {
  cv::Mat image;
  if (readColourImage(path, kNoPixelLimit, image).fault != ImageFault::kNone) return cv::Mat();
  return image;
}

fv::Status writeJpegWithRestarts(const std::string& path, const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) {
    return fv::Status::Error("not an 8-bit three-channel image: " + path);
  }
  const int mcuCols = (image.cols + kMcu - 1) / kMcu;
  const std::vector<int> params = {cv::IMWRITE_JPEG_RST_INTERVAL, mcuCols};
  EncodedStrips strips;
  if (!encodeStrips(image, params, strips) || !stripsShareHeaders(strips)) {
    try {
      if (cv::imwrite(path, image, params)) return fv::Status::Ok();
      return fv::Status::Error("cannot write " + path);
    } catch (const cv::Exception& e) {
      return fv::Status::Error("cannot encode " + path + ": " + e.msg);
    }
  }
  Bytes file;
  joinStrips(strips, image.rows, file);
  if (!writeBytes(path, file)) return fv::Status::Error("cannot write " + path);
  return fv::Status::Ok();
}

// ---------------------------------------------------------------------------------

StripJpegWriter::StripJpegWriter(cv::Mat& decoded)
    : m_decoded(decoded), m_strips(std::make_unique<EncodedStrips>()) {}

StripJpegWriter::~StripJpegWriter() { stop(); }

void StripJpegWriter::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_rowsChanged.notify_all();
  for (std::thread& t : m_workers) t.join();
  m_workers.clear();
  {
    // A strip taken by a helper is finished before the writer counts as stopped.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_decodedChanged.wait(lock, [&] { return m_helpers == 0; });
    m_joined = true;
  }
  m_decodedChanged.notify_all();
}

void StripJpegWriter::advanceFinal() {
  const int count = static_cast<int>(m_stripDone.size());
  while (m_finalStrips < count && m_stripDone[m_finalStrips] &&
         (m_finalStrips == 0 || m_jointMended[m_finalStrips - 1])) {
    ++m_finalStrips;
  }
}

// The last row of the newest final strip waits for the mending of its joint below.
int StripJpegWriter::finalRows() const {
  if (m_finalStrips == static_cast<int>(m_stripDone.size())) return m_image.rows;
  return std::max(0, m_finalStrips * kStripMcuRows * kMcu - 1);
}

bool StripJpegWriter::waitDecoded(int rows) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (finalRows() < rows && !m_failed && !m_joined) {
    m_lowestWait = std::min(m_lowestWait, rows);
    m_decodedChanged.wait(lock);
  }
  return !m_failed && finalRows() >= rows;
}

// Readers wait for the rows under whole tiles, far apart: most strips finish rows no one
// waits for yet, and waking every reader for each of them takes cores from the decoder.
bool StripJpegWriter::readerAwaits() {
  if (finalRows() < m_lowestWait) return false;
  m_lowestWait = INT_MAX;  // the woken readers that still wait say so again
  return true;
}

void StripJpegWriter::rowsReady(const cv::Mat& image, int rows) {
  if (m_workers.empty() && !m_started) start(image);
  constexpr int kStripRows = kStripMcuRows * kMcu;
  int before = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    before = m_rows;
    m_rows = rows;
  }
  // Only rows that complete a strip wake the workers: the decoder reports every few
  // rows, and waking them all each time for nothing takes its core from it.
  if (rows / kStripRows > before / kStripRows || rows >= m_image.rows) m_rowsChanged.notify_all();
}

void StripJpegWriter::start(const cv::Mat& image) {
  m_started = true;
  m_image = image;  // shares the buffer the decoder fills
  m_failed = image.type() != CV_8UC3;
  const int mcuRows = (image.rows + kMcu - 1) / kMcu;
  m_strips->per_strip = kStripMcuRows;
  const int count = (mcuRows + kStripMcuRows - 1) / kStripMcuRows;
  m_strips->encoded.resize(static_cast<size_t>(count));
  m_strips->layouts.assign(static_cast<size_t>(count), JpegLayout());
  m_strips->coefficients.resize(static_cast<size_t>(count));
  m_stripDone.assign(static_cast<size_t>(count), 0);
  m_jointMended.assign(static_cast<size_t>(count), 0);
  m_freed.assign(static_cast<size_t>(count), 0);
  m_finalStrips = 0;
  m_params = {cv::IMWRITE_JPEG_RST_INTERVAL, (image.cols + kMcu - 1) / kMcu};
  createTouched(m_decoded, image.rows, image.cols);
  m_next = 0;
  // Two workers fall behind one decoder by some 10 ms over a 4000 x 3000 photograph
  // (encoding and decoding back cost more than the decode); three keep up, and the
  // readers help when they lose their cores.
  const int workers = std::max(1, std::min({count, kStripWorkers, cv::getNumThreads() - 1}));
  for (int i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
}

// The first strip not taken yet when all its rows have come; -1 otherwise. REQUIRES:
// m_mutex held.
int StripJpegWriter::takeReadyStrip() {
  const int count = static_cast<int>(m_strips->encoded.size());
  if (m_next >= count) return -1;
  const int bottom = std::min(m_image.rows, (m_next + 1) * kStripMcuRows * kMcu);
  if (m_rows < bottom) return -1;
  return m_next++;
}

// A strip is taken only once its rows have all come, by whichever thread is free first:
// a worker that took one ahead and then lost its core would hold up every row below.
void StripJpegWriter::work() {
  const int count = static_cast<int>(m_strips->encoded.size());
  jpeg_detail::CoefficientScratch scratch;
  for (;;) {
    int s = -1;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_rowsChanged.wait(lock, [&] {
        s = takeReadyStrip();
        return s >= 0 || m_next >= count || m_stopping;
      });
    }
    if (s < 0) return;
    encodeStrip(s, scratch);
  }
}

bool StripJpegWriter::helpWithStrip() {
  int s = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started || m_stopping) return false;
    s = takeReadyStrip();
    if (s < 0) return false;
    ++m_helpers;
  }
  thread_local jpeg_detail::CoefficientScratch scratch;
  encodeStrip(s, scratch);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    last = --m_helpers == 0 && m_stopping;
  }
  if (last) m_decodedChanged.notify_all();  // stop() waits for it
  return true;
}

void StripJpegWriter::encodeStrip(int s, jpeg_detail::CoefficientScratch& scratch) {
  if (m_failed) return;
  const int count = static_cast<int>(m_strips->encoded.size());
  const int top = s * kStripMcuRows * kMcu;
  const int bottom = std::min(m_image.rows, top + kStripMcuRows * kMcu);
  Bytes& e = m_strips->encoded[s];
  JpegLayout& L = m_strips->layouts[s];
  jpeg_detail::CapturedCoefficients& coefficients = m_strips->coefficients[s];
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_strips->spare.empty()) {
      coefficients.reuse(std::move(m_strips->spare.back()));
      m_strips->spare.pop_back();
    }
  }
  bool good = false;
  char failure[JMSG_LENGTH_MAX];
  try {
    // The strip decoded back from the blocks its encoder wrote: what decoding its bytes
    // gives, without their entropy decoding.
    good = encodeBgrRows(m_image.rowRange(top, bottom), static_cast<unsigned>(m_params[1]), e,
                         &coefficients) &&
           parseLayout(e, L) && L.baseline420 &&
           jpeg_detail::decodeCoefficients(e.data(), L.data, L.sof_height, bottom - top,
                                           JCS_UNKNOWN, coefficients.from(0), 0, bottom - top,
                                           m_decoded.ptr(top), m_decoded.step, scratch, failure);
  } catch (const std::exception&) {
    good = false;
  }
  if (!good) {
    fail();
    return;
  }
  // The thread that finishes the second strip of a joint mends the joint, so that the
  // mending runs while later strips are still being decoded.
  int joints[2];
  int mend = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stripDone[s] = 1;
    if (s > 0 && m_stripDone[s - 1]) joints[mend++] = s - 1;
    if (s + 1 < count && m_stripDone[s + 1]) joints[mend++] = s;
    advanceFinal();
  }
  for (int j = 0; j < mend && !m_failed; ++j) {
    if (!mendJoint(joints[j], scratch)) fail();
  }
  bool wake = false;
  std::vector<int> freed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int j = 0; j < mend && !m_failed; ++j) m_jointMended[joints[j]] = 1;
    for (int j = 0; j < mend && !m_failed; ++j) collectFreed(joints[j], freed);
    if (count == 1) collectFreed(-1, freed);
    advanceFinal();
    wake = readerAwaits();
  }
  if (wake) m_decodedChanged.notify_all();
  if (freed.empty()) return;
  std::vector<std::vector<JCOEF>> memory;
  for (int f : freed) memory.push_back(m_strips->coefficients[f].release());
  std::lock_guard<std::mutex> lock(m_mutex);
  for (std::vector<JCOEF>& m : memory) m_strips->spare.push_back(std::move(m));
}

void StripJpegWriter::collectFreed(int joint, std::vector<int>& freed) {
  const int count = static_cast<int>(m_freed.size());
  for (int s = std::max(0, joint); s <= std::min(count - 1, joint + 1); ++s) {
    const bool above = s == 0 || m_jointMended[s - 1];
    const bool below = s + 1 == count || m_jointMended[s];
    if (m_stripDone[s] && above && below && !m_freed[s]) {
      m_freed[s] = 1;
      freed.push_back(s);
    }
  }
}

void StripJpegWriter::fail() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
  }
  m_decodedChanged.notify_all();
}

// The last MCU row of strip `joint` and the first of the next, decoded as one image of
// two MCU rows under the first strip's headers.
bool StripJpegWriter::mendJoint(int joint, jpeg_detail::CoefficientScratch& scratch) {
  const Bytes& upper = m_strips->encoded[joint];
  const JpegLayout& U = m_strips->layouts[joint];
  const int below = (joint + 1) * kStripMcuRows;  // first MCU row below the joint
  const int height = std::min(2 * kMcu, m_image.rows - (below - 1) * kMcu);
  const jpeg_detail::CoefficientRows above = m_strips->coefficients[joint].from(kStripMcuRows - 1);
  const jpeg_detail::CoefficientRows under = m_strips->coefficients[joint + 1].from(0);
  // Two MCU rows of a 4:2:0 image: two block rows of luma, one of each chroma.
  JBLOCKROW rows[3][4];
  jpeg_detail::CoefficientRows both;
  both.mcusPerRow = above.mcusPerRow;
  for (int ci = 0; ci < 3; ++ci) {
    const int v = ci == 0 ? 2 : 1;
    for (int y = 0; y < v; ++y) {
      rows[ci][y] = above.rows[ci][y];
      rows[ci][v + y] = under.rows[ci][y];
    }
    both.rows[ci] = rows[ci];
  }
  char failure[JMSG_LENGTH_MAX];
  return jpeg_detail::decodeCoefficients(upper.data(), U.data, U.sof_height, height, JCS_UNKNOWN,
                                         both, kMcu - 1, 2, m_decoded.ptr(below * kMcu - 1),
                                         m_decoded.step, scratch, failure);
}

bool StripJpegWriter::finishFromStrips(std::vector<uchar>& file) {
  // The caller's own core has nothing else to do until the strips are in: it takes the
  // last ones beside the workers instead of waiting for them.
  while (helpWithStrip()) {
  }
  stop();
  if (!m_started || m_rows < m_image.rows) return false;
  // Every joint was mended by the workers; strips that share their headers join into
  // the file whose whole-file decode `m_decoded` now holds.
  if (m_failed || !stripsShareHeaders(*m_strips)) return false;
  joinStrips(*m_strips, m_image.rows, file);
  m_fromStrips = true;
  return true;
}

bool StripJpegWriter::finish(std::vector<uchar>& file) {
  if (finishFromStrips(file)) return true;
  if (!m_started || m_rows < m_image.rows) return false;
  // Strips that do not join: the whole-image encoder, and its file decoded once.
  try {
    if (!cv::imencode(".jpg", m_image, file, m_params)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  cv::Mat whole;
  if (readBytesAsColour(file, std::string(), kNoPixelLimit, whole, RowsDone()).fault !=
      ImageFault::kNone) {
    return false;
  }
  whole.copyTo(m_decoded);
  return true;
}

}  // namespace fv
