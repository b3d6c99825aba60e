// crawlercam in-process: positions and track files, the sets of an image folder, and
// what the component writes each cycle.
#include "CrawlerCam.h"

#include <gtest/gtest.h>
#include <rtm/testing/ManualExecutionContext.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "common/log.h"

namespace fv {
namespace tools {
namespace {

namespace fs = std::filesystem;
const std::string kSamples = std::string(FV_SOURCE_DIR) + "/data/samples/crawler";

// Each test gets a folder of its own, deleted with its contents when the object leaves scope, so
// files left by one test cannot alter the sets or positions another one counts.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "crawlercam-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer.
    m_path = ::mkdtemp(&pattern[0]);
  }
  ~TempFolder() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }
  void write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the test reads the file.
    std::ofstream(m_path / name) << text;
  }
  void image(const std::string& name, int cols, int rows) const {
    // cv::Mat takes rows before columns. The pixels are the same in every image, so tests tell
    // images apart by width.
    cv::imwrite((m_path / name).string(), cv::Mat(rows, cols, CV_8UC3, cv::Scalar(1, 2, 3)));
  }

 private:
  fs::path m_path;
};

TEST(Position, ReadsTwoNumbersSeparatedByACommaOrSpaces) {
  struct Case {
    const char* text;
    bool ok;
    double lat, lon;
  };
  const Case cases[] = {
      {"36.075,140.105", true, 36.075, 140.105},
      {"  -1.5   2.25 ", true, -1.5, 2.25},
      {"36.075, 140.105", true, 36.075, 140.105},
      {"36.075", false, 0, 0},
      {"1 2 3", false, 0, 0},
      {"north,east", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    Position p;
    EXPECT_EQ(parsePosition(c.text, p), c.ok) << c.text;
    // After a refusal the test says nothing about what p holds.
    if (c.ok) {
      EXPECT_EQ(p.latitude, c.lat);
      EXPECT_EQ(p.longitude, c.lon);
    }
  }
}

TEST(Track, SkipsCommentsAndBlankLinesAndNamesTheBadLine) {
  TempFolder dir;
  // Four lines but two positions: the comment and the blank line give none, and the last line is
  // indented and uses a comma.
  dir.write("good.txt", "# yard patrol\n36.0 140.0\n\n  36.001,140.002\n");
  dir.write("bad.txt", "36.0 140.0\n# next\nsouth 3\n");
  dir.write("empty.txt", "# nothing\n\n");
  std::string error;
  const std::vector<Position> track = loadTrack((dir.path() / "good.txt").string(), error);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[1].latitude, 36.001);
  EXPECT_EQ(track[1].longitude, 140.002);
  // One bad line empties the whole result, although the first line of bad.txt is a valid position.
  EXPECT_TRUE(loadTrack((dir.path() / "bad.txt").string(), error).empty());
  EXPECT_EQ(error, (dir.path() / "bad.txt").string() + ":3: not a position: south 3");
  EXPECT_TRUE(loadTrack((dir.path() / "empty.txt").string(), error).empty());
  EXPECT_EQ(error, (dir.path() / "empty.txt").string() + ": no positions");
}

TEST(ImageFolder, TheSampleShotGivesCamerasAToDInTheManifestsOrder) {
  std::string error;
  const auto sets = loadImageFolder(kSamples, error);
  // Stops the test here, since indexing an empty result below would be undefined.
  ASSERT_EQ(sets.size(), 1u) << error;
  ASSERT_EQ(sets[0].data.length(), 4u);
  const cv::Mat front = cv::imread(kSamples + "/garching_front.jpg");
  const cv::Mat left = cv::imread(kSamples + "/garching_left.jpg");
  for (CORBA::ULong i = 0; i < 4; ++i) {
    EXPECT_EQ(sets[0].data[i].width, 1024);
    EXPECT_EQ(sets[0].data[i].height, 512);
    EXPECT_EQ(sets[0].data[i].pixels.length(), 1024u * 512u * 3u);
  }
  // imread gives rows without gaps, so one comparison covers the image: 1024 * 512 pixels of 3
  // bytes, 1572864 in all. Matching cameras A and D to their files checks the order, which the
  // sizes alone cannot show.
  EXPECT_EQ(std::memcmp(sets[0].data[0].pixels.get_buffer(), front.data, front.total() * 3), 0);
  EXPECT_EQ(std::memcmp(sets[0].data[3].pixels.get_buffer(), left.data, left.total() * 3), 0);
}

TEST(ImageFolder, WithoutAManifestTakesFilesInNameOrderFourToASet) {
  TempFolder dir;
  // Width 10 * i identifies the file: the first set is cam1 to cam4 (10 to 40 wide), the second is
  // cam5, cam1, cam2, cam3 (50, 10, 20, 30).
  for (int i = 1; i <= 5; ++i) dir.image("cam" + std::to_string(i) + ".png", 10 * i, 8);
  // Must be passed over by its extension; counted as an image, it would follow cam5 in the second
  // set.
  dir.write("notes.txt", "not an image");
  std::string error;
  const auto sets = loadImageFolder(dir.path().string(), error);
  ASSERT_EQ(sets.size(), 2u) << error;
  EXPECT_EQ(sets[0].data[3].width, 40);
  // The short last set wraps round to the first files.
  EXPECT_EQ(sets[1].data[0].width, 50);
  EXPECT_EQ(sets[1].data[1].width, 10);
  EXPECT_EQ(sets[1].data[3].width, 30);

  TempFolder empty;
  // An existing folder without images and a folder that does not exist both give an empty result,
  // but with different messages.
  EXPECT_TRUE(loadImageFolder(empty.path().string(), error).empty());
  EXPECT_EQ(error, "no images in " + empty.path().string());
  EXPECT_TRUE(loadImageFolder("/nonexistent/crawlercam", error).empty());
  EXPECT_EQ(error, "no image folder /nonexistent/crawlercam");
}

TEST(CrawlerCamComponent, WritesOneSetAndItsPositionEachCycleFollowingTheTrack) {
  TempFolder dir;
  dir.write("track.txt", "1 2\n3 4\n");
  CrawlerCam cam(nullptr);
  coil::Properties profile(crawlerCamProfile());
  profile.setProperty("instance_name", "CrawlerCam0");
  profile.setProperty("conf.default.image_folder", kSamples);
  profile.setProperty("conf.default.track", (dir.path() / "track.txt").string());
  cam.setProperties(profile);
  RTC::MultiCameraImages images;
  // The in-port is tied to the variable declared before it: read() puts the received value there,
  // which the loop then checks.
  RTC::InPort<RTC::MultiCameraImages> imagesIn("in", images);
  RTC::GPSData position;
  RTC::InPort<RTC::GPSData> positionIn("gps", position);
  rtm::testing::ManualExecutionContext ec(cam);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  // Both ports are joined before activation, so the first tick's output already has somewhere to
  // go.
  cam.imagesPort().connectLocal(imagesIn);
  cam.positionPort().connectLocal(positionIn);
  ASSERT_EQ(ec.activate(), RTC::RTC_OK);
  // Three ticks over two positions show the track starting again: 1, 3, then 1. Each longitude in
  // the file is its latitude plus 1, so one array serves for both.
  const double lats[] = {1, 3, 1};
  for (double lat : lats) {
    ec.tick();
    ASSERT_TRUE(imagesIn.read());
    EXPECT_EQ(images.data.length(), 4u);
    ASSERT_TRUE(positionIn.read());
    EXPECT_EQ(position.latitude, lat);
    EXPECT_EQ(position.longitude, lat + 1);
    EXPECT_EQ(position.fix_type, 1);
  }
}

TEST(CrawlerCamComponent, RefusesToStartWithNothingToSend) {
  struct Case {
    const char* key;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      {"conf.default.position", "here", "[error]crawlercam: not a position: here\n"},
      {"conf.default.image_folder", "/nonexistent/x",
       "[error]crawlercam: no image folder /nonexistent/x\n"},
  };
  for (const Case& c : cases) {
    CrawlerCam cam(nullptr);
    coil::Properties profile(crawlerCamProfile());
    profile.setProperty("instance_name", "CrawlerCam0");
    profile.setProperty(c.key, c.value);
    cam.setProperties(profile);
    rtm::testing::ManualExecutionContext ec(cam);
    // Starts just before initialize(), and the text is compared whole, so a refusal must log
    // exactly this one line.
    fv::ScopedLogCapture cap;
    EXPECT_EQ(ec.initialize(), RTC::RTC_ERROR);
    EXPECT_EQ(cap.text(), c.line);
  }
}

}  // namespace
}  // namespace tools
}  // namespace fv
