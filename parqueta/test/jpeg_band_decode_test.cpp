// The photograph's decode on several cores against libjpeg's plain row by row decode:
// the same pixels for every layout a camera or an editor writes, rows reported only
// once final, and the same complaint for a damaged file.
#include <gtest/gtest.h>
#include <setjmp.h>

#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>

#include "common/jpeg/jpeg_codec.h"
#include "parqueta/test/tile_test_support.h"

namespace fv {
namespace parqueta {
namespace {

struct Layout {
  const char* name;
  int h0, v0;  // the luma's sampling; chroma is 1 x 1
  bool progressive;
  int restartRows;      // a restart marker every that many MCU rows, 0 for none
  int restartMcus;      // or every that many MCUs
  J_COLOR_SPACE space;  // of the file
};

// `image` (BGR) written by libjpeg with the layout's settings, at quality 95.
std::string encode(const cv::Mat& image, const Layout& layout) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(image.cols);
  c.image_height = static_cast<JDIMENSION>(image.rows);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, layout.space);
  jpeg_set_quality(&c, 95, TRUE);
  c.comp_info[0].h_samp_factor = layout.h0;
  c.comp_info[0].v_samp_factor = layout.v0;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (layout.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = layout.restartRows;
  c.restart_interval = static_cast<unsigned>(layout.restartMcus);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uchar*>(image.ptr(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  free(out);
  return bytes;
}

struct Complaint {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void complain(j_common_ptr c) {
  Complaint* e = reinterpret_cast<Complaint*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

void complainOnWarning(j_common_ptr c, int level) {
  if (level < 0) complain(c);
}

// libjpeg's first complaint when it decodes `bytes` row by row; empty when none.
std::string rowDecodeComplaint(const std::string& bytes) {
  static std::vector<uchar> row;
  jpeg_decompress_struct c;
  Complaint e;
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = complain;
  e.mgr.emit_message = complainOnWarning;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&c);
    return e.message;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const uchar*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  row.resize(static_cast<size_t>(c.output_width) * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return std::string();
}

class JpegBandDecodeTest : public test::TempRootTest {
 protected:
  static cv::Mat aerial(const char* file) {
    const cv::Mat m = cv::imread(std::string(FV_AERIAL_SAMPLES) + "/" + file, cv::IMREAD_COLOR);
    EXPECT_FALSE(m.empty()) << file;
    return m;
  }
};

TEST_F(JpegBandDecodeTest, EveryLayoutAndSizeGivesLibjpegsPixelsWithRowsReportedWhenFinal) {
  const cv::Mat photo = aerial("fg_uk_countryside1.jpg");
  const cv::Mat small = aerial("opencv_aero1.jpg");
  ASSERT_FALSE(photo.empty());
  ASSERT_FALSE(small.empty());
  const Layout layouts[] = {
      {"420", 2, 2, false, 0, 0, JCS_YCbCr},        {"444", 1, 1, false, 0, 0, JCS_YCbCr},
      {"422", 2, 1, false, 0, 0, JCS_YCbCr},        {"440", 1, 2, false, 0, 0, JCS_YCbCr},
      {"rgb", 1, 1, false, 0, 0, JCS_RGB},          {"rst_rows", 2, 2, false, 1, 0, JCS_YCbCr},
      {"rst_7_mcus", 2, 2, false, 0, 7, JCS_YCbCr}, {"progressive", 2, 2, true, 0, 0, JCS_YCbCr},
  };
  const cv::Rect crops[] = {
      {0, 0, 2048, 2048},  // many bands
      {3, 5, 1001, 777},   // no side a multiple of 16
      {0, 0, 17, 9},       // one row of MCUs
      {100, 0, 1, 300},    // one column
      {0, 0, 640, 40},     // three rows of MCUs: a band with context on one side only
  };
  for (const Layout& layout : layouts) {
    for (const cv::Rect& crop : crops) {
      const cv::Mat& source = crop.width > small.cols || crop.height > small.rows ? photo : small;
      const std::string bytes = encode(source(crop), layout);
      SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(crop.width) + "x" +
                   std::to_string(crop.height));
      std::ofstream("photo.jpg", std::ios::binary) << bytes;

      // Each report: the rows it says are final, as they were then.
      std::vector<cv::Mat> reported;
      cv::Mat ours;
      const ImageRead read =
          readColourImage("photo.jpg", kNoPixelLimit, ours, [&](const cv::Mat& image, int rows) {
            reported.push_back(image.rowRange(0, rows).clone());
          });
      ASSERT_EQ(read.fault, ImageFault::kNone) << read.reason;
      const cv::Mat theirs =
          cv::imread("photo.jpg", cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
      ASSERT_EQ(ours.size(), theirs.size());
      EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0);
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back().rows, ours.rows);
      for (size_t i = 0; i < reported.size(); ++i) {
        if (i > 0) {
          EXPECT_GT(reported[i].rows, reported[i - 1].rows);
        }
        EXPECT_EQ(cv::norm(reported[i], ours.rowRange(0, reported[i].rows), cv::NORM_INF), 0)
            << "report " << i << " of " << reported[i].rows << " rows";
      }
    }
  }
}

// A photograph cut short or with its data overwritten is refused with the complaint the
// row by row decode makes, the same one whichever way it is read.
TEST_F(JpegBandDecodeTest, ADamagedPhotographIsRefusedWithLibjpegsOwnComplaint) {
  const cv::Mat photo = aerial("fg_irrcrop-europe.jpg");
  ASSERT_FALSE(photo.empty());
  const std::string whole = encode(photo, {"420", 2, 2, false, 0, 0, JCS_YCbCr});
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t cut : {whole.size() / 50, whole.size() / 2, whole.size() - 3}) {
    files.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  }
  {
    std::string corrupt = whole;
    for (size_t i = whole.size() - 4000; i < whole.size() - 3936; ++i) corrupt[i] = '\x55';
    files.emplace_back("overwritten near the end", corrupt);
  }
  {
    // Two bytes of a restart marker in the data, where there is none.
    std::string marker = whole;
    marker[whole.size() / 2] = '\xFF';
    marker[whole.size() / 2 + 1] = '\xD3';
    files.emplace_back("stray marker", marker);
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string expected = rowDecodeComplaint(bytes);
    ASSERT_FALSE(expected.empty()) << "the file must be damaged";
    std::ofstream("damaged.jpg", std::ios::binary) << bytes;
    cv::Mat out;
    const ImageRead read = readColourImage("damaged.jpg", kNoPixelLimit, out);
    EXPECT_EQ(read.fault, ImageFault::kDamaged);
    EXPECT_EQ(read.reason, expected);
    EXPECT_EQ(read.width, photo.cols);
    EXPECT_EQ(read.height, photo.rows);
  }
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
