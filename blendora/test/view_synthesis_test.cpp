// The view synthesis against a fake outside world: the fitting table, composed canvases
// compared pixel by pixel with images drawn here by OpenCV from the literal sizes and
// places, the display switches, clipping, broken sets and positions.
#include "blendora/logic/view_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>

#include "blendora/test/crawler_view_fakes.h"
#include "common/log.h"

namespace fv {
namespace blendora {
namespace {

using test::FakeCrawlerViewPorts;
using test::ImageSet;
using test::matOf;
using test::patternImage;

// Every row gives an image's own size and the literal size it should be fitted to, worked out by
// hand, so the table does not repeat the arithmetic it checks.
struct FitCase {
  int cols, rows;
  int want_cols, want_rows;
};

// The box is 640 x 320. A height over 320 sets the scale, and otherwise a width over 640 does; a
// size within both limits stays as it is. The side that follows is cut down to a whole number:
// 1280 x 960 gives 1280 * 320 / 960 = 426.67, so 426, and 700 x 300 gives 300 * 640 / 700 =
// 274.29, so 274.
TEST(FittedSize, HeightDecidesWhenOverTheBoxElseTheWidth) {
  // The rows hold the edges too. 3000 x 400 comes out 2400 wide, because the height alone decides
  // once it is over 320. 641 x 1 and 1 x 400 come out with a side of 0, which the take must
  // refuse, as no image can be resized to that.
  const FitCase cases[] = {
      {1280, 960, 426, 320},  {640, 480, 426, 320}, {1600, 1200, 426, 320}, {1920, 1080, 568, 320},
      {1280, 720, 568, 320},  {700, 300, 640, 274}, {640, 320, 640, 320},   {3000, 3000, 320, 320},
      {3000, 400, 2400, 320}, {100, 50, 100, 50},   {1024, 512, 640, 320},  {641, 1, 640, 0},
      {1, 400, 0, 320},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(fittedSize(c.cols, c.rows), cv::Size(c.want_cols, c.want_rows))
        << c.cols << " x " << c.rows;
  }
}

// The grey is written as a literal 205 in all three channels, so a change of the background in the
// code under test shows up as a difference.
cv::Mat greyCanvas() { return cv::Mat(kCanvasRows, kCanvasCols, CV_8UC3, cv::Scalar::all(205)); }

// Draws `image` fitted to want_cols x want_rows at (x, y) on `canvas`, clipped.
void drawExpected(cv::Mat& canvas, const test::TestImage& image, int want_cols, int want_rows,
                  int x, int y) {
  cv::Mat fitted;
  // The comparison is exact to the pixel, so the interpolation here has to be the one the
  // synthesis uses; another mode would differ in nearly every scaled image.
  cv::resize(matOf(image), fitted, cv::Size(want_cols, want_rows), 0, 0, cv::INTER_LINEAR);
  const cv::Rect placed(x, y, want_cols, want_rows);
  const cv::Rect visible = placed & cv::Rect(0, 0, kCanvasCols, kCanvasRows);
  // Subtracting the corner turns the visible part from canvas into image coordinates: a corner at
  // (-100, -50) starts reading at column 100, row 50. Call this only for an image that touches the
  // canvas. With a corner to the right of it the intersection is empty, the shifted rectangle gets
  // a negative x, and OpenCV throws.
  fitted(visible - placed.tl()).copyTo(canvas(visible));
}

void expectSameCanvas(const cv::Mat& got, const cv::Mat& want) {
  // A fatal assertion in a helper leaves only the helper, which is enough here: absdiff is not
  // reached with sizes that do not match, while the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  cv::Mat diff;
  cv::absdiff(got, want, diff);
  // countNonZero accepts a single channel only, so the three channels are laid out as one before
  // counting.
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << "pixels differ";
}

// Wires a view synthesis to fake ports and default parameters. A test queues sets and positions on
// m_ports, takes and composes through m_view, and reads what was sent back from m_ports.
class Synthesis : public ::testing::Test {
 protected:
  // Takes the set of `source` and writes its line as the cycle does; its result code.
  uint16_t take(ImageSource source) {
    const TakeResult taken = m_view.TakeImageSet(source);
    writeTakeLine(taken);
    return taken.code;
  }

  // Takes the live set last put on the fake's ports, composes, and returns the result.
  uint16_t takeAndCompose(const ImageSet& set) {
    m_ports.live.sets.push_back(set);
    const uint16_t taken = take(ImageSource::kLive);
    // Composing only after a successful take keeps a refused or missing set from adding a view, so
    // a test can count the views sent.
    if (taken == ViewSynthesis::kTaken) m_view.ComposeView();
    return taken;
  }

  FakeCrawlerViewPorts m_ports;
  ViewParams m_params;
  // Declared last because it is built from the two members above, which must exist first. Tests
  // change m_params after this construction and expect the next composition to follow the change.
  ViewSynthesis m_view{m_ports, m_params};
};

// All four images become 426 x 320. The literal corners run clockwise from the top: (640, 20),
// (1280, 340), (640, 660) and (0, 340). An image starts at its corner and is not centred in its
// box, so the first covers columns 640 to 1065 and leaves grey up to 1280.
TEST_F(Synthesis, DefaultLayoutPlacesFourFittedImagesAroundAGreyCentre) {
  const ImageSet set = FakeCrawlerViewPorts::fourImages(1280, 960);
  ASSERT_EQ(takeAndCompose(set), 0);
  ASSERT_EQ(m_ports.views.size(), 1u);
  cv::Mat want = greyCanvas();
  drawExpected(want, set[0], 426, 320, 640, 20);
  drawExpected(want, set[1], 426, 320, 1280, 340);
  drawExpected(want, set[2], 426, 320, 640, 660);
  drawExpected(want, set[3], 426, 320, 0, 340);
  expectSameCanvas(m_ports.views[0], want);

  const cv::Mat& got = m_ports.views[0];
  // These two areas are checked against the grey directly, without drawExpected. The first is the
  // band above the top image, the second the centre: the top image ends at row 20 + 320 = 340 and
  // the bottom one starts at 660.
  for (const cv::Rect& r : {cv::Rect(0, 0, 1920, 20), cv::Rect(640, 340, 640, 320)}) {
    cv::Mat diff;
    cv::absdiff(got(r), cv::Scalar::all(205), diff);
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << r;
  }
}

// One set mixes the branches of the fitting: 700 x 300 is scaled by its width, 3000 x 3000 and
// 1920 x 1080 by their height, and 640 x 320 fills the box exactly and must keep its pixels.
TEST_F(Synthesis, ImagesOfDifferentSizesEachFitTheirOwnWay) {
  const ImageSet set = {patternImage(700, 300, 0), patternImage(640, 320, 1),
                        patternImage(3000, 3000, 2), patternImage(1920, 1080, 3)};
  ASSERT_EQ(takeAndCompose(set), 0);
  cv::Mat want = greyCanvas();
  drawExpected(want, set[0], 640, 274, 640, 20);
  matOf(set[1]).copyTo(want(cv::Rect(1280, 340, 640, 320)));  // drawn unchanged
  drawExpected(want, set[2], 320, 320, 640, 660);
  drawExpected(want, set[3], 568, 320, 0, 340);
  expectSameCanvas(m_ports.views.at(0), want);
}

struct DisplayCase {
  const char* name;
  std::array<const char*, 4> display;
  std::array<bool, 4> drawn;
};

class Displays : public Synthesis, public ::testing::WithParamInterface<DisplayCase> {};

// The switch is compared as exact text, so another case, a space before or after, and an empty
// text all leave the camera out. A camera that is left out keeps its place grey and does not move
// the others.
TEST_P(Displays, OnlyTheExactTextOnDrawsACamera) {
  for (int i = 0; i < 4; ++i) m_params.display[i] = GetParam().display[i];
  const ImageSet set = FakeCrawlerViewPorts::fourImages(640, 480);
  ASSERT_EQ(takeAndCompose(set), 0);
  const int xs[] = {640, 1280, 640, 0}, ys[] = {20, 340, 660, 340};
  cv::Mat want = greyCanvas();
  for (int i = 0; i < 4; ++i) {
    if (GetParam().drawn[i]) drawExpected(want, set[i], 426, 320, xs[i], ys[i]);
  }
  // This holds for the row with all four cameras off as well: a canvas of plain grey is still
  // sent.
  ASSERT_EQ(m_ports.views.size(), 1u) << "the view is sent at each composition";
  expectSameCanvas(m_ports.views[0], want);
}

const DisplayCase kDisplays[] = {
    {"AllOff", {{"Off", "Off", "Off", "Off"}}, {{false, false, false, false}}},
    {"LowerCaseOn", {{"on", "On", "On", "On"}}, {{false, true, true, true}}},
    {"UpperCaseOn", {{"ON", "On", "On", "On"}}, {{false, true, true, true}}},
    {"SpacedOrEmpty", {{"On", " On", "", "On "}}, {{true, false, false, false}}},
    {"OnlyC", {{"Off", "x", "On", "0"}}, {{false, false, true, false}}},
};

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const DisplayCase& row, std::ostream* os) { *os << row.name; }

// The name of a row becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in its table.
INSTANTIATE_TEST_SUITE_P(Cases, Displays, ::testing::ValuesIn(kDisplays),
                         [](const auto& info) { return std::string(info.param.name); });

// Images are drawn in the order of the set. The second, at (300, 200), covers part of the first,
// which reaches to column 739 and row 419. The last two share one corner, so the fourth hides the
// third completely.
TEST_F(Synthesis, ALaterCameraOverwritesAnEarlierOne) {
  m_params.coord_x = {{100, 300, 1600, 1600}};
  m_params.coord_y = {{100, 200, 600, 600}};
  const ImageSet set = FakeCrawlerViewPorts::fourImages(640, 320);
  ASSERT_EQ(takeAndCompose(set), 0);
  cv::Mat want = greyCanvas();
  drawExpected(want, set[0], 640, 320, 100, 100);
  drawExpected(want, set[1], 640, 320, 300, 200);
  drawExpected(want, set[2], 640, 320, 1600, 600);
  drawExpected(want, set[3], 640, 320, 1600, 600);
  expectSameCanvas(m_ports.views.at(0), want);
  // Row 200, column 300 is the second image's top left corner and lies inside the first image too,
  // so its colour shows directly which one was drawn later.
  EXPECT_EQ(m_ports.views[0].at<cv::Vec3b>(200, 300),
            cv::Vec3b(set[1].pixels[0], set[1].pixels[1], set[1].pixels[2]));
}

// A fitted image wider than the box, and corners outside the parameters' ranges: the part
// on the canvas is drawn, nothing is written outside it.
TEST_F(Synthesis, ImagesPartlyOutsideAreClippedToTheCanvas) {
  m_params.coord_x = {{1280, -100, 1800, 5000}};
  m_params.coord_y = {{20, -50, 900, 0}};
  const ImageSet set = {patternImage(3000, 400, 0), patternImage(640, 320, 1),
                        patternImage(1280, 960, 2), patternImage(640, 320, 3)};
  ASSERT_EQ(takeAndCompose(set), 0);
  cv::Mat want = greyCanvas();
  drawExpected(want, set[0], 2400, 320, 1280, 20);
  drawExpected(want, set[1], 640, 320, -100, -50);
  drawExpected(want, set[2], 426, 320, 1800, 900);
  // D lies wholly outside: nothing of it is drawn.
  expectSameCanvas(m_ports.views.at(0), want);
  // With its corner at (-100, -50) and no scaling, the second image shows its row 50, column 100
  // at the canvas origin. That pixel starts at byte (50 * 640 + 100) * 3 = 96300.
  EXPECT_EQ(m_ports.views[0].at<cv::Vec3b>(0, 0),
            cv::Vec3b(set[1].pixels[(50 * 640 + 100) * 3], set[1].pixels[(50 * 640 + 100) * 3 + 1],
                      set[1].pixels[(50 * 640 + 100) * 3 + 2]));
}

// A row describes one way to spoil a set and the complete log line expected for it. When camera is
// -1, the width, height and byte_delta are not used.
struct BrokenCase {
  const char* name;
  ImageSource source;
  int camera;  // the camera made broken, -1: one camera left out
  uint32_t width, height;
  long byte_delta;  // bytes more (or fewer) than width x height x 3
  const char* line;
};

class BrokenSet : public Synthesis, public ::testing::WithParamInterface<BrokenCase> {};

// One bad image refuses the whole set: the other three are intact, yet no slot may hold pixels
// afterwards.
TEST_P(BrokenSet, IsRefusedWithItsLineAndNothingIsSent) {
  const BrokenCase& c = GetParam();
  ImageSet set = FakeCrawlerViewPorts::fourImages(64, 48);
  if (c.camera < 0) {
    set.pop_back();
  } else {
    test::TestImage& image = set[c.camera];
    image.width = c.width;
    image.height = c.height;
    // The product is computed as a signed long so that a negative byte_delta can shorten it: 64 *
    // 48 * 3 - 1 = 9215 bytes. For 1280 x 960 the delta of -3686400 leaves no bytes at all.
    image.pixels.assign(std::size_t(long(c.width) * c.height * 3 + c.byte_delta), 1);
  }
  m_ports.of(c.source).sets.push_back(set);
  fv::ScopedLogCapture cap;
  EXPECT_EQ(take(c.source), ViewSynthesis::kUnusable);
  EXPECT_EQ(cap.text(), std::string(c.line) + "\n");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m_view.slot(i).image.pixels, nullptr) << i;
  EXPECT_TRUE(m_ports.views.empty());
}

// The line depends on which check fails. A zero side is reported with the sizes only, a wrong byte
// count adds the number of bytes that arrived, and a set of the wrong length names just the number
// of images.
const BrokenCase kBroken[] = {
    {"LiveCHeightZero", ImageSource::kLive, 2, 1280, 0, 0,
     "[error]Input Real Time Image Broken!! width = 1280 ,hight = 0"},
    {"StoredAWidthZero", ImageSource::kStored, 0, 0, 960, 0,
     "[error]Input DB Image Broken!! width = 0 ,hight = 960"},
    {"FewerBytes", ImageSource::kLive, 1, 64, 48, -1,
     "[error]Input Real Time Image Broken!! width = 64 ,hight = 48 ,pixels = 9215"},
    {"MoreBytes", ImageSource::kStored, 3, 64, 48, 3,
     "[error]Input DB Image Broken!! width = 64 ,hight = 48 ,pixels = 9219"},
    {"NoPixelsAtAll", ImageSource::kLive, 0, 1280, 960, -3686400,
     "[error]Input Real Time Image Broken!! width = 1280 ,hight = 960 ,pixels = 0"},
    {"ThreeImages", ImageSource::kLive, -1, 0, 0, 0,
     "[error]Input Real Time Image Broken!! images = 3"},
};

// The row prints as its name, so that the test list and a failure say which case it is.
void PrintTo(const BrokenCase& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Cases, BrokenSet, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a 1 x 400 image match its size, so it passes the intact check; only the fitting to
// 0 x 320 makes it unusable. The number in the line is the image's index in the set, counted from
// 0.
TEST_F(Synthesis, AnImageThatWouldFitToNothingIsAResizeError) {
  ImageSet set = FakeCrawlerViewPorts::fourImages(64, 48);
  set[1] = patternImage(1, 400, 1);
  m_ports.live.sets.push_back(set);
  fv::ScopedLogCapture cap;
  EXPECT_EQ(take(ImageSource::kLive), ViewSynthesis::kUnusable);
  EXPECT_EQ(cap.text(), "[error]Image resize error!! = 1\n");
}

TEST_F(Synthesis, NoNewSetWritesTheNoChangeLineOfItsSource) {
  fv::ScopedLogCapture cap;
  EXPECT_EQ(take(ImageSource::kLive), ViewSynthesis::kNoNewSet);
  EXPECT_EQ(take(ImageSource::kStored), ViewSynthesis::kNoNewSet);
  EXPECT_EQ(cap.text(),
            "[warning]Input Real Time Image No Change!!\n[warning]Input DB Image No Change!!\n");
}

// Both queued sets are used up by one take: the width of 200 comes from the later one, and the
// second take finds nothing left.
TEST_F(Synthesis, TheNewestSetIsTakenAndOlderUnreadOnesDropped) {
  m_ports.live.sets.push_back(FakeCrawlerViewPorts::fourImages(100, 50));
  m_ports.live.sets.push_back(FakeCrawlerViewPorts::fourImages(200, 100));
  ASSERT_EQ(take(ImageSource::kLive), 0);
  EXPECT_EQ(m_view.slot(3).image.width, 200u);
  EXPECT_EQ(take(ImageSource::kLive), ViewSynthesis::kNoNewSet);
}

// A coordinate of exactly 0 counts as not set. Such a position is still remembered and gives a
// warning, but it is not sent; the view itself goes out regardless.
TEST_F(Synthesis, PositionsGoWithTheViewOnlyWhenBothValuesAreSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ImageSet set = FakeCrawlerViewPorts::fourImages(64, 48);

  m_ports.live.positions.push_back({35.5, 139.5});
  fv::ScopedLogCapture cap;
  ASSERT_EQ(takeAndCompose(set), 0);
  ASSERT_EQ(m_ports.positionsSent.size(), 1u);
  EXPECT_EQ(m_ports.positionsSent[0].latitude, 35.5);
  EXPECT_EQ(m_ports.positionsSent[0].longitude, 139.5);

  // No new position: the last one is sent again with the next view.
  ASSERT_EQ(takeAndCompose(set), 0);
  EXPECT_EQ(m_ports.positionsSent.size(), 2u);
  EXPECT_EQ(cap.text(), "");

  // The stored source now replaces the position the live source gave before, so the composition
  // has no valid one to send: the positions stay at two while the views rise to three.
  m_ports.stored.positions.push_back({0.0, 139.5});
  m_ports.stored.sets.push_back(set);
  ASSERT_EQ(take(ImageSource::kStored), 0);
  m_view.ComposeView();
  EXPECT_EQ(cap.text(), "[warning]Input DB Gps Data Invalid!! Latitude = 0 ,Longitude = 139.5\n");
  EXPECT_EQ(m_view.position().latitude, 0.0);
  EXPECT_EQ(m_view.position().longitude, 139.5);
  EXPECT_EQ(m_ports.positionsSent.size(), 2u);
  EXPECT_EQ(m_ports.views.size(), 3u);

  cap.clear();
  // NaN is different from 0, so it counts as set: no warning is written and the position is sent.
  // The check below needs isnan because NaN does not compare equal even to itself.
  m_ports.live.positions.push_back({nan, 140.25});
  ASSERT_EQ(takeAndCompose(set), 0);
  EXPECT_EQ(cap.text(), "");
  ASSERT_EQ(m_ports.positionsSent.size(), 3u);
  EXPECT_TRUE(std::isnan(m_ports.positionsSent[2].latitude));
}

// The take hands its lines to the cycle instead of writing them: the cycle knows whether
// a refresh's "no change" matters, and writes each line once.
TEST_F(Synthesis, TheTakeSaysWhyWithoutWritingIt) {
  fv::ScopedLogCapture cap;
  const TakeResult none = m_view.TakeImageSet(ImageSource::kLive);
  EXPECT_EQ(none.code, ViewSynthesis::kNoNewSet);
  EXPECT_EQ(none.status.message, "[warning]Input Real Time Image No Change!!");

  ImageSet set = FakeCrawlerViewPorts::fourImages(64, 48);
  set[2] = patternImage(1, 400, 1);
  m_ports.stored.sets.push_back(set);
  const TakeResult unusable = m_view.TakeImageSet(ImageSource::kStored);
  EXPECT_EQ(unusable.code, ViewSynthesis::kUnusable);
  EXPECT_EQ(unusable.status.message, "[error]Image resize error!! = 2");

  m_ports.live.sets.push_back(FakeCrawlerViewPorts::fourImages(64, 48));
  m_ports.live.positions.push_back({35.5, 0.0});
  const TakeResult taken = m_view.TakeImageSet(ImageSource::kLive);
  EXPECT_EQ(taken.code, ViewSynthesis::kTaken);
  EXPECT_TRUE(taken.status.ok);
  // The warning about the position has a field of its own because the take succeeded: status stays
  // ok and the images are used, though the longitude is 0.
  EXPECT_EQ(taken.position_warning,
            "[warning]Input Real Time Gps Data Invalid!! Latitude = 35.5 ,Longitude = 0");
  EXPECT_EQ(cap.text(), "");
}

}  // namespace
}  // namespace blendora
}  // namespace fv
