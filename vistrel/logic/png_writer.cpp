#include "vistrel/logic/png_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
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

// One strip of rows into `raw`: each row its filter byte (Sub) and its red-green-blue
// bytes.
void filterRows(const cv::Mat& image, int row_begin, int row_end, std::vector<uint8_t>& raw) {
  const size_t rowBytes = static_cast<size_t>(image.cols) * 3;
  raw.resize((rowBytes + 1) * static_cast<size_t>(row_end - row_begin));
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
}

// A strip's compressed bytes lie at [offset, offset + size) of the shared output buffer.
struct Strip {
  size_t offset = 0;
  size_t size = 0;
  uLong adler = 1;
  uLong crc = 0;  // of its compressed bytes, for the IDAT chunk's check value
  size_t raw_size = 0;
  bool ok = false;
};

// Buffers of a few hundred kilobytes freed after every image would go back to the
// system each time, and mapping them again costs page faults and cross-core TLB
// flushes on every worker; each thread keeps its own instead.
std::vector<uint8_t>& rowBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}
std::vector<uint8_t>& outputBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

void deflateStrip(const cv::Mat& image, int row_begin, int row_end, bool last, uint8_t* out,
                  size_t capacity, Strip& s) {
  std::vector<uint8_t>& raw = rowBuffer();
  filterRows(image, row_begin, row_end, raw);
  s.raw_size = raw.size();
  s.adler = adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(capacity);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  s.ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  s.size = z.total_out;
  deflateEnd(&z);
  s.crc = crc32(0L, out, static_cast<uInt>(s.size));
}

// The most one strip of `rows` rows can take, compressed.
size_t stripCapacity(const cv::Mat& image, int rows) {
  const uLong raw = static_cast<uLong>((static_cast<size_t>(image.cols) * 3 + 1) * rows);
  // deflateBound() of a default stream; a flushed stream adds its empty block.
  return static_cast<size_t>(compressBound(raw)) + 64;
}

// The file in pieces: everything before the strips' data, the strips, everything after.
// The strips are compressed and check-summed side by side; the IDAT chunk's CRC is
// combined from theirs, so no step walks the whole compressed image on one core.
struct PngParts {
  std::vector<uint8_t> head;  // signature, IHDR, IDAT length and type, zlib header
  std::vector<Strip> strips;
  const uint8_t* data = nullptr;  // the strips' compressed bytes
  std::vector<uint8_t> tail;      // Adler-32, the IDAT CRC, IEND
};

// REQUIRES: the parts are used on the calling thread before its next encoding.
bool encodeParts(const cv::Mat& image, PngParts& parts) {
  if (image.empty() || image.type() != CV_8UC3) return false;
  const int strips = (image.rows + kRowsPerStrip - 1) / kRowsPerStrip;
  parts.strips.assign(static_cast<size_t>(strips), Strip());
  const size_t capacity = stripCapacity(image, kRowsPerStrip);
  std::vector<uint8_t>& out = outputBuffer();
  if (out.size() < capacity * static_cast<size_t>(strips)) {
    out.resize(capacity * static_cast<size_t>(strips));
  }
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const int begin = i * kRowsPerStrip;
      const int end = std::min(image.rows, begin + kRowsPerStrip);
      Strip& s = parts.strips[static_cast<size_t>(i)];
      s.offset = capacity * static_cast<size_t>(i);
      deflateStrip(image, begin, end, i == strips - 1, out.data() + s.offset, capacity, s);
    }
  });
  parts.data = out.data();

  const uint8_t zlibHeader[2] = {0x78, 0x01};
  uint8_t adlerBytes[4];
  uLong adler = 1;
  size_t idatSize = sizeof zlibHeader + sizeof adlerBytes;
  for (const Strip& s : parts.strips) {
    if (!s.ok) return false;
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw_size));
    idatSize += s.size;
  }
  if (idatSize > 0x7FFFFFFFu) return false;  // one chunk holds at most 2^31 - 1 bytes
  for (int k = 0; k < 4; ++k) adlerBytes[k] = static_cast<uint8_t>(adler >> (24 - 8 * k));

  std::vector<uint8_t> ihdr;
  putBigEndian(ihdr, static_cast<uint32_t>(image.cols));
  putBigEndian(ihdr, static_cast<uint32_t>(image.rows));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, filters, no interlace
  parts.head = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  putChunk(parts.head, "IHDR", ihdr.data(), ihdr.size());
  putBigEndian(parts.head, static_cast<uint32_t>(idatSize));
  const size_t typeAt = parts.head.size();
  parts.head.insert(parts.head.end(), {'I', 'D', 'A', 'T'});
  parts.head.insert(parts.head.end(), zlibHeader, zlibHeader + sizeof zlibHeader);

  uLong crc = crc32(0L, parts.head.data() + typeAt, static_cast<uInt>(parts.head.size() - typeAt));
  for (const Strip& s : parts.strips) {
    crc = crc32_combine(crc, s.crc, static_cast<z_off_t>(s.size));
  }
  crc = crc32(crc, adlerBytes, sizeof adlerBytes);
  parts.tail.assign(adlerBytes, adlerBytes + sizeof adlerBytes);
  putBigEndian(parts.tail, static_cast<uint32_t>(crc));
  putChunk(parts.tail, "IEND", nullptr, 0);
  return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const cv::Mat& image) {
  PngParts parts;
  if (!encodeParts(image, parts)) return {};
  std::vector<uint8_t> png = parts.head;
  for (const Strip& s : parts.strips) {
    png.insert(png.end(), parts.data + s.offset, parts.data + s.offset + s.size);
  }
  png.insert(png.end(), parts.tail.begin(), parts.tail.end());
  return png;
}

// The pieces go straight to the file, so the compressed image is never copied into one
// buffer first. The file of the last view is written over and then cut to size: ext4
// flushes a file that was truncated to nothing and written again as it is closed.
fv::Status writePng(const std::string& path, const cv::Mat& image) {
  PngParts parts;
  if (!encodeParts(image, parts)) return fv::Status::Error("cannot encode " + path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fv::Status::Error("cannot open " + path);
  size_t size = parts.head.size() + parts.tail.size();
  bool ok = writeAll(fd, parts.head.data(), parts.head.size());
  for (const Strip& s : parts.strips) {
    ok = ok && writeAll(fd, parts.data + s.offset, s.size);
    size += s.size;
  }
  ok = ok && writeAll(fd, parts.tail.data(), parts.tail.size());
  // A failed write leaves an empty file, as a truncating open would, not the old tail.
  const bool cut = ::ftruncate(fd, ok ? static_cast<off_t>(size) : 0) == 0;
  const bool closed = ::close(fd) == 0;
  if (!(ok && cut && closed)) return fv::Status::Error("cannot write " + path);
  return fv::Status::Ok();
}

}  // namespace vistrel
}  // namespace fv
