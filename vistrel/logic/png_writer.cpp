#include "vistrel/logic/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <opencv2/core/utility.hpp>

namespace fv {
namespace vistrel {

namespace {

constexpr int kRowsPerStrip = 32;

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  putBigEndian(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(size + 4));
  putBigEndian(out, static_cast<uint32_t>(crc));
}

// One strip of rows: each row its filter byte (Sub) and its red-green-blue bytes.
std::vector<uint8_t> filterRows(const cv::Mat& image, int row_begin, int row_end) {
  const size_t rowBytes = static_cast<size_t>(image.cols) * 3;
  std::vector<uint8_t> raw((rowBytes + 1) * static_cast<size_t>(row_end - row_begin));
  uint8_t* out = raw.data();
  for (int y = row_begin; y < row_end; ++y) {
    const uint8_t* bgr = image.ptr<uint8_t>(y);
    *out++ = 1;
    uint8_t prev[3] = {0, 0, 0};
    for (int x = 0; x < image.cols; ++x) {
      const uint8_t rgb[3] = {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]};
      for (int k = 0; k < 3; ++k) {
        *out++ = static_cast<uint8_t>(rgb[k] - prev[k]);
        prev[k] = rgb[k];
      }
    }
  }
  return raw;
}

struct Strip {
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  size_t raw_size = 0;
  bool ok = false;
};

Strip deflateStrip(const cv::Mat& image, int row_begin, int row_end, bool last) {
  Strip s;
  std::vector<uint8_t> raw = filterRows(image, row_begin, row_end);
  s.raw_size = raw.size();
  s.adler = adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return s;
  s.deflated.resize(deflateBound(&z, raw.size()) + 16);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = s.deflated.data();
  z.avail_out = static_cast<uInt>(s.deflated.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  s.ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  s.deflated.resize(z.total_out);
  deflateEnd(&z);
  return s;
}

}  // namespace

std::vector<uint8_t> encodePng(const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) return {};
  const int strips = (image.rows + kRowsPerStrip - 1) / kRowsPerStrip;
  std::vector<Strip> parts(static_cast<size_t>(strips));
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const int begin = i * kRowsPerStrip;
      const int end = std::min(image.rows, begin + kRowsPerStrip);
      parts[static_cast<size_t>(i)] = deflateStrip(image, begin, end, i == strips - 1);
    }
  });

  std::vector<uint8_t> idat = {0x78, 0x01};
  uLong adler = 1;
  for (const Strip& s : parts) {
    if (!s.ok) return {};
    idat.insert(idat.end(), s.deflated.begin(), s.deflated.end());
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw_size));
  }
  putBigEndian(idat, static_cast<uint32_t>(adler));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  std::vector<uint8_t> ihdr;
  putBigEndian(ihdr, static_cast<uint32_t>(image.cols));
  putBigEndian(ihdr, static_cast<uint32_t>(image.rows));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, filters, no interlace
  png.reserve(idat.size() + 64);
  putChunk(png, "IHDR", ihdr.data(), ihdr.size());
  putChunk(png, "IDAT", idat.data(), idat.size());
  putChunk(png, "IEND", nullptr, 0);
  return png;
}

bool writePng(const std::string& path, const cv::Mat& image) {
  const std::vector<uint8_t> png = encodePng(image);
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

}  // namespace vistrel
}  // namespace fv
