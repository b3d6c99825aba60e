// The strip-parallel JPEG: strips joined at restart markers decode, by libjpeg and by
// OpenCV, to the pixels the same strips give decoded one by one; broken strips are
// refused instead of joined into a broken file.
#include "common/jpeg/jpeg_strips.h"

#include <gtest/gtest.h>

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

// Noise over smooth colour ramps: the chroma differs from row to row, so a joint that
// upsampled or predicted wrongly shows.
cv::Mat testImage(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  cv::RNG rng(static_cast<uint64_t>(width) * 65536 + height);
  for (int y = 0; y < height; ++y) {
    cv::Vec3b* row = image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      const int n = rng.uniform(-40, 40);
      row[x] = cv::Vec3b(cv::saturate_cast<uchar>((x * 7) % 256 + n),
                         cv::saturate_cast<uchar>((y * 5) % 256 - n),
                         cv::saturate_cast<uchar>(((x + y) * 3) % 256 + n / 2));
    }
  }
  return image;
}

struct DecodeErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int warnings;
};

[[noreturn]] void decodeFailed(j_common_ptr c) {
  longjmp(reinterpret_cast<DecodeErrors*>(c->err)->jump, 1);
}

void decodeMessage(j_common_ptr c, int level) {
  if (level < 0) ++reinterpret_cast<DecodeErrors*>(c->err)->warnings;
}

// libjpeg's own decode into `out` (allocated by the caller at the header's size); false
// on an error or any warning (a missing or misnumbered restart marker is one).
bool libjpegDecode(const Bytes& file, bool fancy, cv::Mat& out) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  errors.warnings = 0;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = decodeFailed;
  errors.mgr.emit_message = decodeMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.do_fancy_upsampling = fancy ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != out.cols ||
      static_cast<int>(cinfo.output_height) != out.rows) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.ptr(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return errors.warnings == 0;
}

cv::Mat libjpegDecode(const Bytes& file, bool fancy, int width, int height) {
  cv::Mat out(height, width, CV_8UC3);
  return libjpegDecode(file, fancy, out) ? out : cv::Mat();
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Strips of `mcu_rows` MCU rows cut from `image`, each encoded alone at quality 90 with
// the interval of one strip.
std::vector<Bytes> encodeStrips(const cv::Mat& image, int mcu_rows) {
  const unsigned interval = static_cast<unsigned>((image.cols + 15) / 16 * mcu_rows);
  std::vector<Bytes> strips;
  for (int top = 0; top < image.rows; top += mcu_rows * 16) {
    const int bottom = std::min(image.rows, top + mcu_rows * 16);
    fv::Result<Bytes> strip = fv::encodeJpegStrip(image.rowRange(top, bottom), 90, interval);
    EXPECT_TRUE(strip.ok()) << strip.message();
    strips.push_back(strip.ok() ? strip.value() : Bytes());
  }
  return strips;
}

// The RSTn markers in a file's entropy data, in order, as n.
std::vector<int> restartNumbers(const Bytes& file) {
  std::vector<int> found;
  size_t sos = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  }
  for (size_t i = sos + 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) {
      found.push_back(file[i + 1] - 0xD0);
    }
  }
  return found;
}

struct StripCase {
  const char* name;
  int width, height, mcu_rows;
};

const StripCase kStripCases[] = {
    {"2048 square in 8 strips", 2048, 2048, 16},
    {"sides not multiples of 16", 1001, 333, 4},
    {"last strip one row high", 250, 49, 1},
    {"one row high, one strip", 37, 1, 1},
    {"one strip of the whole image", 640, 480, 30},
    {"widest image, 4094 MCUs a strip", 65500, 64, 1},
    {"wide image, 12279 MCUs a strip", 65488, 100, 3},
};

TEST(JpegStrips, JoinedFileDecodesToItsStripsDecodedOneByOne) {
  for (const StripCase& c : kStripCases) {
    SCOPED_TRACE(c.name);
    const cv::Mat image = testImage(c.width, c.height);
    const std::vector<Bytes> strips = encodeStrips(image, c.mcu_rows);
    fv::Result<Bytes> joined = fv::joinJpegStrips(strips, c.height);
    ASSERT_TRUE(joined.ok()) << joined.message();

    std::vector<int> expectedRestarts;
    for (size_t i = 1; i < strips.size(); ++i) expectedRestarts.push_back((i - 1) % 8);
    EXPECT_EQ(restartNumbers(joined.value()), expectedRestarts);

    // Without chroma upsampling every pixel row depends on its own MCU row only: the
    // joined file and the strips one by one give the same pixels, everywhere.
    std::vector<cv::Mat> plain, opencv;
    for (const Bytes& s : strips) {
      const int rows =
          std::min(c.mcu_rows * 16, c.height - static_cast<int>(plain.size()) * c.mcu_rows * 16);
      plain.push_back(libjpegDecode(s, false, c.width, rows));
      ASSERT_FALSE(plain.back().empty());
      opencv.push_back(cv::imdecode(s, cv::IMREAD_COLOR));
      ASSERT_EQ(opencv.back().rows, rows);
    }
    cv::Mat plainStrips, opencvStrips;
    cv::vconcat(plain, plainStrips);
    cv::vconcat(opencv, opencvStrips);
    const cv::Mat plainJoined = libjpegDecode(joined.value(), false, c.width, c.height);
    ASSERT_FALSE(plainJoined.empty()) << "libjpeg warned or failed on the joined file";
    EXPECT_TRUE(samePixels(plainJoined, plainStrips));

    // OpenCV (libjpeg with smooth upsampling) reads it whole and warns of nothing; the
    // one pixel row on either side of a joint is upsampled against the other strip's
    // chroma, every other row is the strip's own.
    const cv::Mat fancyJoined = libjpegDecode(joined.value(), true, c.width, c.height);
    ASSERT_FALSE(fancyJoined.empty()) << "libjpeg warned or failed on the joined file";
    const cv::Mat opencvJoined = cv::imdecode(joined.value(), cv::IMREAD_COLOR);
    EXPECT_TRUE(samePixels(opencvJoined, fancyJoined));
    cv::Mat mask(c.height, 1, CV_8U, cv::Scalar(1));
    for (int joint = c.mcu_rows * 16; joint < c.height; joint += c.mcu_rows * 16) {
      mask.at<uchar>(joint - 1) = 0;
      mask.at<uchar>(joint) = 0;
    }
    for (int y = 0; y < c.height; ++y) {
      if (!mask.at<uchar>(y)) continue;
      if (!samePixels(opencvJoined.row(y), opencvStrips.row(y))) {
        ADD_FAILURE() << "pixel row " << y << " differs from its strip's";
        break;
      }
    }
  }
}

TEST(JpegStrips, EncodingIsTheJoinOfItsPlanAndOneStripIsOpenCvs) {
  // The threads' strips, joined: the file made by hand from the same plan, with the
  // pixels of OpenCV's own quality-90 file (a restart changes how the coefficients are
  // coded, not what they are).
  for (const StripCase& c :
       {StripCase{"2048 square", 2048, 2048, 0}, StripCase{"odd sizes", 1001, 333, 0}}) {
    SCOPED_TRACE(c.name);
    const cv::Mat image = testImage(c.width, c.height);
    const fv::JpegStripPlan plan = fv::planJpegStrips(c.width, c.height, 4);
    ASSERT_GT(plan.strips, 1);
    fv::Result<Bytes> byHand = fv::joinJpegStrips(encodeStrips(image, plan.mcu_rows), c.height);
    ASSERT_TRUE(byHand.ok()) << byHand.message();
    fv::Result<Bytes> encoded = fv::encodeJpegInStrips(image, 90, 4);
    ASSERT_TRUE(encoded.ok()) << encoded.message();
    EXPECT_EQ(encoded.value(), byHand.value());
    Bytes opencv;
    ASSERT_TRUE(cv::imencode(".jpg", image, opencv, {cv::IMWRITE_JPEG_QUALITY, 90}));
    EXPECT_TRUE(samePixels(cv::imdecode(encoded.value(), cv::IMREAD_COLOR),
                           cv::imdecode(opencv, cv::IMREAD_COLOR)));
  }
  const cv::Mat small = testImage(100, 40);
  fv::Result<Bytes> encoded = fv::encodeJpegInStrips(small, 90, 8);
  ASSERT_TRUE(encoded.ok()) << encoded.message();
  Bytes opencv;
  ASSERT_TRUE(cv::imencode(".jpg", small, opencv, {cv::IMWRITE_JPEG_QUALITY, 90}));
  EXPECT_EQ(encoded.value(), opencv);
}

TEST(JpegStrips, PlanKeepsEachStripsMcusInTheIntervalsSixteenBits) {
  struct PlanCase {
    int width, height, threads;
    int strips, mcu_rows;
  };
  const PlanCase cases[] = {
      {2048, 2048, 8, 8, 16},                        // the map view
      {2048, 2048, 1, 1, 128},  {100, 40, 8, 1, 3},  // too few rows to share
      {1001, 333, 4, 4, 6},                          // 21 MCU rows: the last strip holds 3
      {65500, 4000, 8, 16, 16},                      // 4094 MCUs a row: at most 16 rows a strip
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const fv::JpegStripPlan plan = fv::planJpegStrips(c.width, c.height, c.threads);
    EXPECT_EQ(plan.strips, c.strips);
    EXPECT_EQ(plan.mcu_rows, c.mcu_rows);
    if (plan.strips > 1) {
      EXPECT_EQ(plan.restart_interval, static_cast<unsigned>((c.width + 15) / 16 * c.mcu_rows));
      EXPECT_LE(plan.restart_interval, 65535u);
    }
  }
}

TEST(JpegStrips, BrokenStripsAreRefusedNotJoined) {
  const cv::Mat image = testImage(200, 80);
  const std::vector<Bytes> good = encodeStrips(image, 2);  // 32, 32 and 16 rows
  ASSERT_EQ(good.size(), 3u);
  ASSERT_TRUE(fv::joinJpegStrips(good, 80).ok());

  auto withData = [&](size_t strip, const std::function<void(Bytes&)>& change) {
    std::vector<Bytes> s = good;
    change(s[strip]);
    return s;
  };
  auto reencoded = [&](size_t strip, const cv::Mat& rows, int quality, unsigned interval) {
    std::vector<Bytes> s = good;
    s[strip] = fv::encodeJpegStrip(rows, quality, interval).value();
    return s;
  };
  struct BrokenCase {
    const char* name;
    std::vector<Bytes> strips;
    int height;
    const char* says;
  };
  const BrokenCase cases[] = {
      {"middle strip truncated", withData(1, [](Bytes& b) { b.resize(b.size() - 100); }), 80,
       "strip 1: its data ends early"},
      {"last strip without its EOI", withData(2, [](Bytes& b) { b.resize(b.size() - 2); }), 80,
       "strip 2: its data ends early"},
      {"a marker inside the data",
       withData(1,
                [](Bytes& b) {
                  b[b.size() - 40] = 0xFF;
                  b[b.size() - 39] = 0xD3;
                }),
       80, "strip 1: a marker inside its data"},
      {"headers cut", withData(0, [](Bytes& b) { b.resize(100); }), 80, "strip 0: its headers"},
      {"not a JPEG", withData(1, [](Bytes& b) { b.assign(64, 0x42); }), 80, "strip 1: not a JPEG"},
      {"empty strip", withData(2, [](Bytes& b) { b.clear(); }), 80, "strip 2: not a JPEG"},
      {"other quality", reencoded(2, image.rowRange(64, 80), 75, 26), 80, "strip 2: other tables"},
      {"other width", reencoded(1, image(cv::Rect(0, 32, 184, 32)), 90, 26), 80,
       "strip 1: other tables or size"},
      {"part MCU rows before the last", reencoded(1, image.rowRange(32, 56), 90, 26), 72,
       "strip 1: its MCUs do not fill"},
      {"no restart interval", reencoded(1, image.rowRange(32, 64), 90, 0), 80,
       "strip 1: other tables"},
      {"rows that do not add up", good, 96, "the strips hold 80 rows, not 96"},
      {"no strips", {}, 80, "no strips"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fv::Result<Bytes> joined = fv::joinJpegStrips(c.strips, c.height);
    ASSERT_FALSE(joined.ok());
    EXPECT_NE(joined.message().find(c.says), std::string::npos) << joined.message();
  }
}

}  // namespace
