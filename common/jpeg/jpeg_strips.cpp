/*
 * Compresses a large colour image as one JPEG by encoding bands of it in parallel and splicing
 * their compressed data. encodeJpegInStrips() drives the path: planJpegStrips() picks the cut,
 * encodeJpegStrip() runs once per band, and joinJpegStrips() parses every band with readStrip()
 * before it copies anything. The restart interval ties them together: the plan sets it, the bands'
 * headers carry it, and the join checks MCU counts against it. Failures travel as Result values.
 */
#include "common/jpeg/jpeg_strips.h"

#include "common/jpeg/jpeg_detail.h"

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <string>

namespace fv {

namespace {

using Bytes = std::vector<uchar>;

constexpr int kMcu = 16;  // pixel rows and columns of a 4:2:0 MCU
// Fewer rows than this a strip would spend more on its thread than it saves.
constexpr int kMinStripMcuRows = 4;
constexpr unsigned kMostInterval = 65535;  // the DRI's 16 bits

// Rounds up, since a partly covered MCU is still coded whole: 3000 rows give (3000 + 15) / 16 =
// 188.
int mcuCount(int pixels) { return (pixels + kMcu - 1) / kMcu; }

using jpeg_detail::be16;

// ---------------------------------------------------------------------------------
// Reading a strip back: where its parts lie, and whether it is one the join can take.

struct StripLayout {
  size_t sof_height = 0;  // offset of the SOF's 16-bit height
  size_t data = 0;        // first byte of the entropy-coded data
  size_t eoi = 0;         // offset of the EOI marker (the last two bytes)
  int width = 0;
  int height = 0;
  // Stays 0 without a DRI, which the join accepts only for a lone strip.
  unsigned interval = 0;
};

// Walks the segments up to the SOS, noting offsets into `d`, then scans the entropy-coded bytes.
// On failure `L` may be partly filled.
bool readStrip(const Bytes& d, StripLayout& L, std::string& why) {
  const size_t n = d.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) {
    why = "not a JPEG";
    return false;
  }
  size_t pos = 2;
  bool sof = false;
  for (;;) {
    if (pos + 4 > n || d[pos] != 0xFF) {
      why = "its headers end early or are broken";
      return false;
    }
    const uchar marker = d[pos + 1];
    const size_t len = be16(&d[pos + 2]);
    // These markers have no length field, so they cannot be stepped over like a segment. A length
    // counts its own two bytes, hence the minimum of 2.
    if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || len < 2 ||
        pos + 2 + len > n) {
      why = "its headers end early or are broken";
      return false;
    }
    const uchar* seg = &d[pos + 4];
    if (marker == 0xC0) {
      // 8-bit baseline, three components, Y 2 x 2 and Cb, Cr 1 x 1.
      if (len != 17 || seg[0] != 8 || seg[5] != 3 || seg[7] != 0x22 || seg[10] != 0x11 ||
          seg[13] != 0x11) {
        why = "not a baseline 4:2:0 colour JPEG";
        return false;
      }
      L.sof_height = pos + 5;
      L.height = static_cast<int>(be16(seg + 1));
      L.width = static_cast<int>(be16(seg + 3));
      sof = true;
    } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
      why = "not a baseline JPEG";
      return false;
    } else if (marker == 0xDD) {
      if (len != 4) {
        why = "a broken restart interval";
        return false;
      }
      L.interval = be16(seg);
    } else if (marker == 0xDA) {
      L.data = pos + 2 + len;
      break;
    }
    // Other segments, DHT (0xC4) included, are stepped over unread; sameHeaders() compares their
    // bytes between strips.
    pos += 2 + len;
  }
  if (!sof || L.width == 0 || L.height == 0) {
    why = "no frame size before its scan";
    return false;
  }
  if (n < L.data + 2 || d[n - 2] != 0xFF || d[n - 1] != 0xD9) {
    why = "its data ends early (no EOI at its end)";
    return false;
  }
  L.eoi = n - 2;
  // Only stuffed bytes: a marker inside would end or resync the joined scan.
  const uchar* p = d.data() + L.data;
  const uchar* end = d.data() + L.eoi;
  // Each 0xFF must be followed by a stuffed 0x00, and the pair is skipped together. An 0xFF as the
  // last byte before the EOI fails too.
  while (p < end) {
    const void* ff = std::memchr(p, 0xFF, static_cast<size_t>(end - p));
    if (!ff) break;
    p = static_cast<const uchar*>(ff);
    if (p + 1 >= end || p[1] != 0x00) {
      why = "a marker inside its data";
      return false;
    }
    p += 2;
  }
  return true;
}

// The headers of `b` are those of `a` but for the height.
bool sameHeaders(const Bytes& a, const StripLayout& La, const Bytes& b, const StripLayout& Lb) {
  // Equal offsets are checked first, which keeps the ranges read from `b` within its bounds. The
  // height is left out because the last strip may be shorter; the DRI is compared with the rest,
  // so equal headers also mean equal intervals.
  return La.data == Lb.data && La.sof_height == Lb.sof_height &&
         std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(La.sof_height), b.begin()) &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(La.sof_height + 2),
                    a.begin() + static_cast<std::ptrdiff_t>(La.data),
                    b.begin() + static_cast<std::ptrdiff_t>(Lb.sof_height + 2));
}

bool encodable(const cv::Mat& image) {
  return !image.empty() && image.type() == CV_8UC3 && image.cols <= JPEG_MAX_DIMENSION &&
         image.rows <= JPEG_MAX_DIMENSION;
}

constexpr char kNotEncodable[] = "not an 8-bit three-channel image of at most 65500 x 65500";

std::string stripText(size_t i) { return "strip " + std::to_string(i) + ": "; }

}  // namespace

JpegStripPlan planJpegStrips(int width, int height, int threads) {
  const int columns = mcuCount(width), rows = mcuCount(height);
  JpegStripPlan plan;
  // Fewer than 8 MCU rows, or a thread count below 2, gives one strip and leaves the interval 0.
  const int wanted = std::min(threads, rows / kMinStripMcuRows);
  if (wanted <= 1) {
    plan.strips = 1;
    plan.mcu_rows = rows;
    return plan;
  }
  // Keeps the interval within 16 bits, so a wide image may get more strips than threads: 65500 x
  // 65500 with 8 threads has 4094 columns, at most 65535 / 4094 = 16 MCU rows a strip, and 256
  // strips.
  const int most = std::max(1, static_cast<int>(kMostInterval) / columns);
  // For 4000 x 3000 and 8 threads: 250 columns, 188 rows, (188 + 7) / 8 = 24 MCU rows a strip, 211
  // / 24 = 8 strips and an interval of 6000. The last strip gets the remaining 20 MCU rows.
  plan.mcu_rows = std::min(most, (rows + wanted - 1) / wanted);
  plan.strips = (rows + plan.mcu_rows - 1) / plan.mcu_rows;
  plan.restart_interval = static_cast<unsigned>(columns * plan.mcu_rows);
  return plan;
}

fv::Result<Bytes> encodeJpegStrip(const cv::Mat& rows, int quality, unsigned restart_interval) {
  if (!encodable(rows)) return fv::Result<Bytes>::Error(kNotEncodable);
  if (quality < 1 || quality > 100 || restart_interval > kMostInterval) {
    return fv::Result<Bytes>::Error("a quality out of 1..100 or an interval above 65535");
  }
  Bytes out;
  char message[JMSG_LENGTH_MAX] = "";
  if (!jpeg_detail::compressBgrRows(rows, quality, restart_interval, out, nullptr, message)) {
    return fv::Result<Bytes>::Error(std::string("libjpeg: ") + message);
  }
  return out;
}

fv::Result<Bytes> joinJpegStrips(const std::vector<Bytes>& strips, int height) {
  if (strips.empty()) return fv::Result<Bytes>::Error("no strips");
  if (height < 1 || height > JPEG_MAX_DIMENSION) {
    return fv::Result<Bytes>::Error("a height out of 1..65500");
  }
  std::vector<StripLayout> layouts(strips.size());
  size_t size = 2;
  int rows = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    std::string why;
    StripLayout& L = layouts[i];
    if (!readStrip(strips[i], L, why)) return fv::Result<Bytes>::Error(stripText(i) + why);
    if (i > 0 && !sameHeaders(strips[0], layouts[0], strips[i], L)) {
      return fv::Result<Bytes>::Error(stripText(i) + "other tables or size than strip 0");
    }
    // Every strip but the last fills the interval exactly, so that each restart marker
    // falls between two strips; the last may hold fewer MCUs.
    const unsigned mcus =
        static_cast<unsigned>(mcuCount(L.width)) * static_cast<unsigned>(mcuCount(L.height));
    const bool last = i + 1 == strips.size();
    // A lone strip passes whatever its interval, because no restart marker is added. With 250
    // columns and an interval of 6000, an earlier strip must be exactly 384 pixel rows high (24 x
    // 250 = 6000).
    const bool fits = last ? (strips.size() == 1 || mcus <= L.interval)
                           : (L.height % kMcu == 0 && mcus == L.interval);
    if (!fits) {
      return fv::Result<Bytes>::Error(stripText(i) + "its MCUs do not fill the restart interval");
    }
    rows += L.height;
    size += (L.eoi - L.data) + 2;
  }
  // Without this check the SOF could announce a height that the joined data does not hold, for
  // instance when a strip is left out.
  if (rows != height) {
    return fv::Result<Bytes>::Error("the strips hold " + std::to_string(rows) + " rows, not " +
                                    std::to_string(height));
  }
  const StripLayout& L0 = layouts[0];
  Bytes out;
  out.reserve(L0.data + size);
  out.insert(out.end(), strips[0].begin(),
             strips[0].begin() + static_cast<std::ptrdiff_t>(L0.data));
  // Replaces the first strip's own height, high byte first: 3000 is 0x0BB8, so 0x0B and then 0xB8.
  out[L0.sof_height] = static_cast<uchar>(height >> 8);
  out[L0.sof_height + 1] = static_cast<uchar>(height & 0xFF);
  for (size_t i = 0; i < strips.size(); ++i) {
    if (i > 0) {
      out.push_back(0xFF);
      // The marker number wraps after eight: strip 1 is preceded by 0xD0, strip 8 by 0xD7 and
      // strip 9 by 0xD0 again.
      out.push_back(static_cast<uchar>(0xD0 + ((i - 1) & 7)));
    }
    out.insert(out.end(), strips[i].begin() + static_cast<std::ptrdiff_t>(layouts[i].data),
               strips[i].begin() + static_cast<std::ptrdiff_t>(layouts[i].eoi));
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

fv::Result<Bytes> encodeJpegInStrips(const cv::Mat& image, int quality, int threads) {
  if (!encodable(image)) return fv::Result<Bytes>::Error(kNotEncodable);
  if (threads <= 0) threads = cv::getNumThreads();
  const JpegStripPlan plan = planJpegStrips(image.cols, image.rows, threads);
  if (plan.strips <= 1) {
    Bytes out;
    try {
      if (!cv::imencode(".jpg", image, out, {cv::IMWRITE_JPEG_QUALITY, quality})) {
        return fv::Result<Bytes>::Error("OpenCV cannot encode the image as JPEG");
      }
    } catch (const cv::Exception& e) {
      return fv::Result<Bytes>::Error(e.what());
    }
    return out;
  }
  // Sized before the loop, so that each worker writes only the slots of its own indices and needs
  // no lock.
  std::vector<Bytes> strips(static_cast<size_t>(plan.strips));
  std::vector<std::string> whys(strips.size());
  cv::parallel_for_(cv::Range(0, plan.strips), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s) {
      const int top = s * plan.mcu_rows * kMcu;
      // Only the last strip is clipped: with 3000 rows and 384 a strip, strip 7 runs from 2688 to
      // 3000.
      const int bottom = std::min(image.rows, top + plan.mcu_rows * kMcu);
      fv::Result<Bytes> strip =
          encodeJpegStrip(image.rowRange(top, bottom), quality, plan.restart_interval);
      if (strip.ok()) {
        strips[static_cast<size_t>(s)] = std::move(strip.value());
      } else {
        whys[static_cast<size_t>(s)] = strip.message();
      }
    }
  });
  // Reports the failed strip with the lowest index, whichever thread failed first.
  for (size_t i = 0; i < whys.size(); ++i) {
    if (!whys[i].empty()) return fv::Result<Bytes>::Error(stripText(i) + whys[i]);
  }
  return joinJpegStrips(strips, image.rows);
}

}  // namespace fv
