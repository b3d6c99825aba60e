// The job's JPEG reader and writer against OpenCV's own: the same bytes written, the
// same pixels read, for the files the job makes and for every other kind of file.
#include "common/jpeg/jpeg_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "parqueta/test/tile_test_support.h"

namespace fv {
namespace parqueta {
namespace {

namespace fs = std::filesystem;

class JpegCodecTest : public test::TempRootTest {
 protected:
  static void expectSamePixels(const std::string& path) {
    const cv::Mat ours = fv::readColourImage(path);
    const cv::Mat theirs = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    ASSERT_EQ(ours.empty(), theirs.empty()) << path;
    if (theirs.empty()) return;
    ASSERT_EQ(ours.size(), theirs.size()) << path;
    ASSERT_EQ(ours.type(), theirs.type()) << path;
    EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0) << path;
  }
};

TEST_F(JpegCodecTest, WritesOpenCvsBytesWithARestartAfterEveryMcuRow) {
  const cv::Size sizes[] = {{4000, 3000}, {1000, 700}, {257, 257}, {300, 17}, {33, 16}, {1, 1}};
  for (const cv::Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const cv::Mat image = pattern(s.width, s.height);
    ASSERT_TRUE(fv::writeJpegWithRestarts("ours.jpg", image));
    const int mcus_per_row = (s.width + 15) / 16;
    ASSERT_TRUE(cv::imwrite("theirs.jpg", image, {cv::IMWRITE_JPEG_RST_INTERVAL, mcus_per_row}));
    EXPECT_TRUE(readFile("ours.jpg") == readFile("theirs.jpg"));
    expectSamePixels("ours.jpg");
  }
}

// The writer fed as a decoder feeds it, in bands of 16 rows: OpenCV's bytes, and the
// pixels a whole-file decode of them gives, also across every joint of its strips (one
// strip is 64 rows; the last strip may hold one MCU row, partly filled).
TEST_F(JpegCodecTest, StripWriterGivesOpenCvsBytesAndTheirWholeDecode) {
  const cv::Size sizes[] = {{4000, 3000}, {1000, 700}, {300, 72}, {257, 65}, {40, 64}, {16, 8}};
  for (const cv::Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const cv::Mat image = pattern(s.width, s.height);
    cv::Mat decoded;
    std::vector<uchar> ours;
    {
      fv::StripJpegWriter writer(decoded);
      for (int rows = 16; rows < image.rows; rows += 16) writer.rowsReady(image, rows);
      writer.rowsReady(image, image.rows);
      ASSERT_TRUE(writer.finish(ours));
    }
    std::vector<uchar> theirs;
    const int mcusPerRow = (s.width + 15) / 16;
    ASSERT_TRUE(cv::imencode(".jpg", image, theirs, {cv::IMWRITE_JPEG_RST_INTERVAL, mcusPerRow}));
    EXPECT_TRUE(ours == theirs);
    const cv::Mat whole = cv::imdecode(theirs, cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.size(), whole.size());
    EXPECT_EQ(cv::norm(decoded, whole, cv::NORM_INF), 0);
  }
}

// Rows that never all come fail the finish.
TEST_F(JpegCodecTest, StripWriterWithoutTheLastRowsFails) {
  const cv::Mat image = pattern(300, 200);
  cv::Mat decoded;
  fv::StripJpegWriter writer(decoded);
  writer.rowsReady(image, 128);
  std::vector<uchar> file;
  EXPECT_FALSE(writer.finish(file));
}

TEST_F(JpegCodecTest, ReadsEveryOtherKindOfFileAsOpenCvDoes) {
  const cv::Mat image = pattern(700, 500);
  ASSERT_TRUE(cv::imwrite("plain.jpg", image));
  ASSERT_TRUE(cv::imwrite("progressive.jpg", image, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  ASSERT_TRUE(cv::imwrite("q50.jpg", image, {cv::IMWRITE_JPEG_QUALITY, 50}));
  cv::Mat grey;
  cv::extractChannel(image, grey, 1);
  ASSERT_TRUE(cv::imwrite("grey.jpg", grey));
  ASSERT_TRUE(cv::imwrite("picture.png", image));
  // Restart markers every 3 MCUs: not one per row, so read whole.
  ASSERT_TRUE(cv::imwrite("rst3.jpg", image, {cv::IMWRITE_JPEG_RST_INTERVAL, 3}));

  // An EXIF orientation of 6 (rotate 90 degrees): OpenCV's plain read turns the image,
  // the footprint is not turned, so the pixels are read as stored.
  {
    const std::string jpeg = readFile("plain.jpg");
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,
                                  0,    'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // IFD at 8
                                  0x01, 0x00,  // one entry
                                  0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06,
                                  0x00, 0x00, 0x00,         // orientation 6
                                  0x00, 0x00, 0x00, 0x00};  // no next IFD
    std::ofstream out("rotated.jpg", std::ios::binary);
    out.write(jpeg.data(), 2);
    out.write(reinterpret_cast<const char*>(exif), sizeof exif);
    out.write(jpeg.data() + 2, static_cast<std::streamsize>(jpeg.size() - 2));
  }
  ASSERT_EQ(cv::imread("rotated.jpg").cols, 500) << "the test file must rotate";
  EXPECT_EQ(fv::readColourImage("rotated.jpg").cols, 700);

  ASSERT_TRUE(fv::writeJpegWithRestarts("ours.jpg", image));
  for (const char* file : {"plain.jpg", "progressive.jpg", "q50.jpg", "grey.jpg", "picture.png",
                           "rst3.jpg", "rotated.jpg", "ours.jpg", "missing.jpg"}) {
    expectSamePixels(file);
  }
}

// OpenCV fills what it cannot decode with grey and says nothing; here every complaint of
// the decoder refuses the file.
TEST_F(JpegCodecTest, DamagedAndOversizedFilesAreRefused) {
  const cv::Mat image = pattern(700, 500);
  ASSERT_TRUE(cv::imwrite("plain.jpg", image));
  ASSERT_TRUE(fv::writeJpegWithRestarts("ours.jpg", image));
  ASSERT_TRUE(cv::imwrite("picture.png", image));
  const std::string plain = readFile("plain.jpg"), ours = readFile("ours.jpg");
  std::ofstream("truncated.jpg", std::ios::binary) << plain.substr(0, plain.size() / 2);
  std::ofstream("truncated_strips.jpg", std::ios::binary) << ours.substr(0, ours.size() / 2);
  std::string corrupt = plain;
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = '\x55';
  std::ofstream("corrupt.jpg", std::ios::binary) << corrupt;
  std::ofstream("garbage.jpg", std::ios::binary) << "\xff\xd8\xff\xe0 not really";
  std::ofstream("text.jpg", std::ios::binary) << "not an image";

  const struct {
    const char* file;
    uint64_t limit;
    ImageFault fault;
    int width, height;
  } cases[] = {
      {"plain.jpg", 350000, ImageFault::kNone, 700, 500},
      {"plain.jpg", 349999, ImageFault::kTooLarge, 700, 500},
      {"ours.jpg", 349999, ImageFault::kTooLarge, 700, 500},
      {"picture.png", 349999, ImageFault::kTooLarge, 700, 500},
      {"truncated.jpg", kNoPixelLimit, ImageFault::kDamaged, 700, 500},
      {"truncated_strips.jpg", kNoPixelLimit, ImageFault::kDamaged, 700, 500},
      {"corrupt.jpg", kNoPixelLimit, ImageFault::kDamaged, 700, 500},
      {"garbage.jpg", kNoPixelLimit, ImageFault::kDamaged, 0, 0},
      {"text.jpg", kNoPixelLimit, ImageFault::kUnreadable, 0, 0},
      {"missing.jpg", kNoPixelLimit, ImageFault::kUnreadable, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(" limit ") + std::to_string(c.limit));
    cv::Mat out;
    const ImageRead read = fv::readColourImage(c.file, c.limit, out);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    if (c.fault == ImageFault::kTooLarge) {
      EXPECT_TRUE(out.empty()) << "nothing allocated";
    }
    if (c.fault == ImageFault::kDamaged) {
      EXPECT_FALSE(read.reason.empty());
    }
  }
}

// A header claiming 30000 x 30000 in a file of a few bytes is refused from the header.
TEST_F(JpegCodecTest, AHugeHeaderIsRefusedBeforeTheDecode) {
  ASSERT_TRUE(cv::imwrite("small.jpg", pattern(64, 48)));
  std::string jpeg = readFile("small.jpg");
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = '\x75';  // height 30000 = 0x7530
  jpeg[sof + 6] = '\x30';
  jpeg[sof + 7] = '\x75';  // width
  jpeg[sof + 8] = '\x30';
  std::ofstream("huge.jpg", std::ios::binary) << jpeg;
  cv::Mat out;
  const ImageRead read = fv::readColourImage("huge.jpg", 100000000, out);
  EXPECT_EQ(read.fault, ImageFault::kTooLarge);
  EXPECT_EQ(read.width, 30000);
  EXPECT_EQ(read.height, 30000);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace parqueta
}  // namespace fv
