#include "parqueta/logic/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace fv {
namespace parqueta {

namespace {

using Bytes = std::vector<uchar>;

// The MCU of a 4:2:0 image, the layout OpenCV's encoder writes by default.
constexpr int kMcu = 16;

unsigned be16(const uchar* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// Where the parts of a baseline JPEG lie.
struct JpegLayout {
  size_t sof_height = 0;  // offset of the SOF's 16-bit height
  size_t sos = 0;         // offset of the SOS marker
  size_t data = 0;        // first byte of the entropy-coded data
  size_t eoi = 0;         // offset of the EOI marker
  int width = 0, height = 0;
  unsigned restart_interval = 0;
  bool baseline420 = false;      // 8-bit baseline, 3 components, Y 2x2, Cb and Cr 1x1
  bool rotating_exif = false;    // an EXIF orientation other than 1
  std::vector<size_t> restarts;  // offsets of the RSTn markers, in order
};

// The orientation tag (0x0112) of an APP1 "Exif" segment, 1 when absent.
unsigned exifOrientation(const uchar* seg, size_t len) {
  if (len < 14 || std::memcmp(seg, "Exif\0\0", 6) != 0) return 1;
  const uchar* tiff = seg + 6;
  const size_t n = len - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> unsigned {
    return little ? (tiff[at] | (tiff[at + 1] << 8)) : ((tiff[at] << 8) | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) -> size_t {
    return little ? (size_t(tiff[at]) | size_t(tiff[at + 1]) << 8 | size_t(tiff[at + 2]) << 16 |
                     size_t(tiff[at + 3]) << 24)
                  : (size_t(tiff[at]) << 24 | size_t(tiff[at + 1]) << 16 |
                     size_t(tiff[at + 2]) << 8 | size_t(tiff[at + 3]));
  };
  const size_t ifd = u32(4);
  if (ifd + 2 > n) return 0;  // unreadable: let OpenCV decide
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (e + 12 > n) return 0;
    if (u16(e) == 0x0112) return u16(e + 8);
  }
  return 1;
}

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
    } else if (marker == 0xE1) {
      if (exifOrientation(seg, len - 2) != 1) L.rotating_exif = true;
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

// A fresh image of 36 MB costs tens of milliseconds of page faults when its first
// writer is one thread; touching it on all cores first takes that off the decode.
void createTouched(cv::Mat& image, int rows, int cols) {
  image.create(rows, cols, CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, rows),
      [&](const cv::Range& r) {
        std::memset(image.ptr(r.start), 0, image.step * static_cast<size_t>(r.end - r.start));
      },
      16);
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

bool decodeWhole(const Bytes& d, const JpegLayout& L, cv::Mat& image) {
  createTouched(image, L.height, L.width);
  return turboDecodeInto(d.data(), d.size(), L.width, L.height, image.data, image.step);
}

// A working image encoded in horizontal strips of whole MCU rows, each strip a JPEG
// of its own with a restart marker after every MCU row.
struct Strips {
  int per_strip = 0;  // MCU rows in each strip (the last may hold fewer)
  std::vector<Bytes> encoded;
  std::vector<JpegLayout> layouts;
};

bool encodeStrips(const cv::Mat& image, const std::vector<int>& params, Strips& strips) {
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
        if (!cv::imencode(".jpg", rows, strips.encoded[s], params) ||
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
bool stripsShareHeaders(const Strips& strips) {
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
Bytes joinStrips(const Strips& strips, int rows) {
  const JpegLayout& L0 = strips.layouts[0];
  Bytes out(strips.encoded[0].begin(),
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
  return out;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

}  // namespace

cv::Mat readColourImage(const std::string& path) {
  Bytes d;
  JpegLayout L;
  if (readBytes(path, d) && parseLayout(d, L) && !L.rotating_exif) {
    cv::Mat image;
    if (decodeInStrips(d, L, image)) return image;
    if (decodeWhole(d, L, image)) return image;
  }
  try {
    return cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

bool writeJpegWithRestarts(const std::string& path, const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) return false;
  const int mcuCols = (image.cols + kMcu - 1) / kMcu;
  const std::vector<int> params = {cv::IMWRITE_JPEG_RST_INTERVAL, mcuCols};
  Strips strips;
  if (!encodeStrips(image, params, strips) || !stripsShareHeaders(strips)) {
    try {
      return cv::imwrite(path, image, params);
    } catch (const cv::Exception&) {
      return false;
    }
  }
  return writeBytes(path, joinStrips(strips, image.rows));
}

}  // namespace parqueta
}  // namespace fv
