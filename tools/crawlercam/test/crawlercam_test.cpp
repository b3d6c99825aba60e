// crawlercam in-process: positions and track files, the sets of an image folder, and
// what the component writes each cycle.
#include "CrawlerCam.h"

#include <gtest/gtest.h>
#include <rtm/Limits.h>
#include <rtm/testing/ManualExecutionContext.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/log.h"
#include "tests/support/child_process.h"

namespace fv {
namespace tools {
namespace {

namespace fs = std::filesystem;
const std::string kSamples = std::string(FV_SOURCE_DIR) + "/data/samples/crawler";
const size_t kItemLimit = 67108864;  // limits.max_item_bytes shipped

// Binary mode keeps the bytes as they are, which withJpegSize needs to patch them by offset. A
// file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A JPEG whose frame header claims another size; the data stays the original's.
std::string withJpegSize(std::string jpeg, unsigned width, unsigned height) {
  // Starts behind the two-byte start-of-image marker and walks the segments, each 0xFF, a marker
  // byte and a two-byte big-endian length.
  size_t at = 2;
  while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
    const size_t length =
        (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    // These markers open a baseline, extended or progressive frame. After the length and one
    // precision byte come the height and then the width, high byte first: 60000 is 0xEA60, stored
    // as 0xEA 0x60.
    if (marker >= 0xC0 && marker <= 0xC2) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xFF);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
    // The length counts its own two bytes but not the marker's two, hence the 2 added to reach the
    // next segment.
    at += 2 + length;
  }
  // Marks the test as failed without stopping it; the unpatched bytes are returned so that the
  // caller can go on.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A directory of its own for each test, deleted with its contents when the object goes out of
// scope. It must therefore outlive whatever still reads its files.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "crawlercam-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer and not a
    // temporary's c_str().
    m_path = ::mkdtemp(&pattern[0]);
  }
  ~TempFolder() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(m_path / name) << text;
  }
  // Takes the width first, while cv::Mat takes rows first. The file format follows from the
  // extension of `name`.
  void image(const std::string& name, int cols, int rows) const {
    cv::imwrite((m_path / name).string(), cv::Mat(rows, cols, CV_8UC3, cv::Scalar(1, 2, 3)));
  }

 private:
  fs::path m_path;
};

// The separators are mixed on purpose: a comma, spaces, both together, and blanks at the ends. The
// refused texts have one number, three numbers, words or nothing.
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
    // The numbers are compared only for accepted texts, because parsePosition promises nothing
    // about `p` when it refuses.
    if (c.ok) {
      EXPECT_EQ(p.latitude, c.lat);
      EXPECT_EQ(p.longitude, c.lon);
    }
  }
}

// Covers the three outcomes of loadTrack with a readable file: positions, a line that is refused,
// and a file with nothing but comments and blanks.
TEST(Track, SkipsCommentsAndBlankLinesAndNamesTheBadLine) {
  TempFolder dir;
  dir.write("good.txt", "# yard patrol\n36.0 140.0\n\n  36.001,140.002\n");
  dir.write("bad.txt", "36.0 140.0\n# next\nsouth 3\n");
  dir.write("empty.txt", "# nothing\n\n");
  std::string error;
  const std::vector<Position> track = loadTrack((dir.path() / "good.txt").string(), error);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[1].latitude, 36.001);
  EXPECT_EQ(track[1].longitude, 140.002);
  EXPECT_TRUE(loadTrack((dir.path() / "bad.txt").string(), error).empty());
  // The bad line is the third of the file; the comment above it counts although it is skipped.
  EXPECT_EQ(error, (dir.path() / "bad.txt").string() + ":3: not a position: south 3");
  EXPECT_TRUE(loadTrack((dir.path() / "empty.txt").string(), error).empty());
  EXPECT_EQ(error, (dir.path() / "empty.txt").string() + ": no positions");
}

// Follows the sample folder's manifest through to the pixels, so a change in camera order or byte
// layout shows up here.
TEST(ImageFolder, TheSampleShotGivesCamerasAToDInTheManifestsOrder) {
  const ImageFolder folder = loadImageFolder(kSamples, kItemLimit);
  const auto& sets = folder.sets;
  ASSERT_EQ(sets.size(), 1u) << folder.error;
  EXPECT_TRUE(folder.skipped.empty());
  ASSERT_EQ(sets[0].data.length(), 4u);
  const cv::Mat front = cv::imread(kSamples + "/garching_front.jpg");
  const cv::Mat left = cv::imread(kSamples + "/garching_left.jpg");
  for (CORBA::ULong i = 0; i < 4; ++i) {
    EXPECT_EQ(sets[0].data[i].width, 1024);
    EXPECT_EQ(sets[0].data[i].height, 512);
    EXPECT_EQ(sets[0].data[i].pixels.length(), 1024u * 512u * 3u);
  }
  // Compares the pixels with OpenCV's own decoding of the same files: camera A at index 0 must be
  // the front image and camera D at index 3 the left one. The whole buffer can be compared at once
  // because the rows follow each other without padding.
  EXPECT_EQ(std::memcmp(sets[0].data[0].pixels.get_buffer(), front.data, front.total() * 3), 0);
  EXPECT_EQ(std::memcmp(sets[0].data[3].pixels.get_buffer(), left.data, left.total() * 3), 0);
}

TEST(ImageFolder, WithoutAManifestTakesFilesInNameOrderFourToASet) {
  TempFolder dir;
  // The width tells the files apart: file i is 10 * i pixels wide, so a width found in a set names
  // the file it came from. The sets should be 10, 20, 30, 40 and then 50, 10, 20, 30.
  for (int i = 1; i <= 5; ++i) dir.image("cam" + std::to_string(i) + ".png", 10 * i, 8);
  // A file without an image extension is not a candidate, so it must not take a place in a set.
  dir.write("notes.txt", "not an image");
  const ImageFolder folder = loadImageFolder(dir.path().string(), kItemLimit);
  const auto& sets = folder.sets;
  ASSERT_EQ(sets.size(), 2u) << folder.error;
  EXPECT_EQ(sets[0].data[3].width, 40);
  // The short last set wraps round to the first files.
  EXPECT_EQ(sets[1].data[0].width, 50);
  EXPECT_EQ(sets[1].data[1].width, 10);
  EXPECT_EQ(sets[1].data[3].width, 30);

  // An empty folder and a folder that does not exist give different errors, as the user has to
  // mend different things.
  TempFolder empty;
  EXPECT_TRUE(loadImageFolder(empty.path().string(), kItemLimit).sets.empty());
  EXPECT_EQ(loadImageFolder(empty.path().string(), kItemLimit).error,
            "no images in " + empty.path().string());
  EXPECT_EQ(loadImageFolder("/nonexistent/crawlercam", kItemLimit).error,
            "no image folder /nonexistent/crawlercam");
}

// Files that cannot be camera images: each is skipped with its reason, read from the
// header before any pixel is decoded, and the usable file beside it still makes a set;
// alone, it leaves no set.
TEST(ImageFolder, SkipsEachFileItCannotUseAndSaysWhy) {
  const std::string sample = kSamples + "/garching_front.jpg";
  // 1,000 pixels per camera image.
  const size_t small_limit = 4 * (sizeof(RTC::CameraImage) + rtm::kHeldBytesPerString + 64 + 3000);
  ASSERT_EQ(maxCameraPixels(small_limit), 1000u);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    size_t limit;
    std::string why;
  };
  // Each case writes one bad file and gives the limit to load it under and the exact reason
  // expected. Changing the wording of a reason in loadImage, or in the image reader it calls,
  // means changing it here as well.
  const Case cases[] = {
      {"a.jpg", [](const fs::path& p) { std::ofstream{p}; }, kItemLimit, "an empty file"},
      {"a.jpg", [](const fs::path& p) { std::ofstream(p) << std::string(5000, '\x93'); },
       kItemLimit, "not a JPEG, PNG or BMP image that can be read"},
      {"a.png", [](const fs::path& p) { std::ofstream(p) << "\x89PNG\r\n\x1a\n garbage"; },
       kItemLimit, "not a JPEG, PNG or BMP image that can be read"},
      {"a.jpg",
       [&](const fs::path& p) { writeBytes(p, withJpegSize(readBytes(sample), 60000, 60000)); },
       kItemLimit,
       "60000 x 60000 pixels, over the 5592352 pixels a camera image of a set may have (a "
       "quarter of limits.max_item_bytes)"},
      {"a.jpg",
       [&](const fs::path& p) {
         // Half of the file keeps the header, so the size is read and accepted, and the fault
         // appears only when the pixel data runs out.
         const std::string bytes = readBytes(sample);
         writeBytes(p, bytes.substr(0, bytes.size() / 2));
       },
       kItemLimit, "a damaged image (Premature end of JPEG file)"},
      {"a.png", [](const fs::path& p) { cv::imwrite(p.string(), cv::Mat(1, 70000, CV_8UC3)); },
       kItemLimit, "70000 x 1 pixels, more than a camera image's 16-bit width and height hold"},
      {"a.png", [](const fs::path& p) { cv::imwrite(p.string(), cv::Mat(40, 40, CV_8UC3)); },
       small_limit,
       "40 x 40 pixels, over the 1000 pixels a camera image of a set may have (a quarter of "
       "limits.max_item_bytes)"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that no bad file is left over for the next one.
    TempFolder dir;
    const fs::path bad = dir.path() / c.name;
    c.make(bad);
    dir.image("b.png", 20, 10);
    const ImageFolder folder = loadImageFolder(dir.path().string(), c.limit);
    ASSERT_EQ(folder.sets.size(), 1u) << c.why;
    // The bad file sorts before b.png and would be camera A if it were used. Width 20 at both the
    // first and the last camera shows that b.png alone fills the set.
    EXPECT_EQ(folder.sets[0].data[0].width, 20) << c.why;
    EXPECT_EQ(folder.sets[0].data[3].width, 20) << c.why;
    EXPECT_EQ(folder.skipped, std::vector<std::string>{bad.string() + ": " + c.why});

    // With the good file gone the same folder must give no set. The error says "no usable images"
    // and not "no images", because a file was tried.
    fs::remove(dir.path() / "b.png");
    const ImageFolder alone = loadImageFolder(dir.path().string(), c.limit);
    EXPECT_TRUE(alone.sets.empty()) << c.why;
    EXPECT_EQ(alone.error, "no usable images in " + dir.path().string());
  }
}

// A shot of a manifest with a file it cannot use is left out, the file said once however
// many shots name it; the other shots are sent.
TEST(ImageFolder, AManifestShotWithAFileItCannotUseIsLeftOut) {
  TempFolder dir;
  // One good image serves nearly every camera, so the three shots differ only in where the bad
  // names stand.
  dir.image("good.png", 16, 8);
  dir.write("empty.jpg", "");
  // The first shot has two bad files, C and D, and both must be reported. The third names
  // empty.jpg again, which must not add a second line. Only the second shot is complete.
  dir.write("manifest.json", R"({"shots": [
    {"cameras": {"A": {"file_name": "good.png"}, "B": {"file_name": "good.png"},
                 "C": {"file_name": "empty.jpg"}, "D": {"file_name": "gone.png"}}},
    {"cameras": {"A": {"file_name": "good.png"}, "B": {"file_name": "good.png"},
                 "C": {"file_name": "good.png"}, "D": {"file_name": "good.png"}}},
    {"cameras": {"A": {"file_name": "empty.jpg"}, "B": {"file_name": "good.png"},
                 "C": {"file_name": "good.png"}, "D": {"file_name": "good.png"}}}]})");
  const ImageFolder folder = loadImageFolder(dir.path().string(), kItemLimit);
  EXPECT_EQ(folder.sets.size(), 1u);
  // Compared as a whole list, so the order matters too: files are reported as the shots first name
  // them, C before D.
  EXPECT_EQ(folder.skipped,
            (std::vector<std::string>{(dir.path() / "empty.jpg").string() + ": an empty file",
                                      (dir.path() / "gone.png").string() + ": no such file"}));
}

// Runs the component without a naming service or another process: the test's own in-ports are
// connected to its out-ports and each cycle is stepped by hand.
TEST(CrawlerCamComponent, WritesOneSetAndItsPositionEachCycleFollowingTheTrack) {
  TempFolder dir;
  dir.write("track.txt", "1 2\n3 4\n");
  CrawlerCam cam(nullptr);
  coil::Properties profile(crawlerCamProfile());
  profile.setProperty("instance_name", "CrawlerCam0");
  profile.setProperty("conf.default.image_folder", kSamples);
  profile.setProperty("conf.default.track", (dir.path() / "track.txt").string());
  // The settings must be in place before initialize(), which already reads them: the test below
  // sees it fail over a bad one.
  cam.setProperties(profile);
  RTC::MultiCameraImages images;
  RTC::InPort<RTC::MultiCameraImages> imagesIn("in", images);
  RTC::GPSData position;
  RTC::InPort<RTC::GPSData> positionIn("gps", position);
  rtm::testing::ManualExecutionContext ec(cam);
  ASSERT_EQ(ec.initialize(), RTC::RTC_OK);
  cam.imagesPort().connectLocal(imagesIn);
  cam.positionPort().connectLocal(positionIn);
  ASSERT_EQ(ec.activate(), RTC::RTC_OK);
  // Two positions and three cycles: the third tick must come back to the first line of the track.
  // In the file each longitude is its latitude plus 1, which is what the loop checks.
  const double lats[] = {1, 3, 1};
  for (double lat : lats) {
    ec.tick();
    // One read for each tick on both ports shows that every cycle writes a set and a position
    // together.
    ASSERT_TRUE(imagesIn.read());
    EXPECT_EQ(images.data.length(), 4u);
    ASSERT_TRUE(positionIn.read());
    EXPECT_EQ(position.latitude, lat);
    EXPECT_EQ(position.longitude, lat + 1);
    EXPECT_EQ(position.fix_type, 1);
  }
}

// A setting that leaves nothing to send must make initialize() fail, with the reason in the log,
// before the component is ever activated.
TEST(CrawlerCamComponent, RefusesToStartWithNothingToSend) {
  TempFolder bad;
  bad.write("empty.jpg", "");
  // Kept in a named string because a case below stores its c_str(); it has to live as long as the
  // table.
  const std::string kBadOnly = bad.path().string();
  struct Case {
    const char* key;
    const char* value;
    std::string line;
  };
  const Case cases[] = {
      {"conf.default.position", "here", "[error]crawlercam: not a position: here\n"},
      {"conf.default.image_folder", "/nonexistent/x",
       "[error]crawlercam: no image folder /nonexistent/x\n"},
      {"conf.default.image_folder", kBadOnly.c_str(),
       "[error]crawlercam: skipped " + kBadOnly +
           "/empty.jpg: an empty file\n"
           "[error]crawlercam: no usable images in " +
           kBadOnly + "\n"},
  };
  for (const Case& c : cases) {
    CrawlerCam cam(nullptr);
    coil::Properties profile(crawlerCamProfile());
    profile.setProperty("instance_name", "CrawlerCam0");
    profile.setProperty(c.key, c.value);
    cam.setProperties(profile);
    rtm::testing::ManualExecutionContext ec(cam);
    // The capture starts just before initialize(), and its text is compared in full, so an
    // additional log line would fail the test as well.
    fv::ScopedLogCapture cap;
    EXPECT_EQ(ec.initialize(), RTC::RTC_ERROR);
    EXPECT_EQ(cap.text(), c.line);
  }
}

// The program with a folder of nothing but files it cannot use: a line for each, the
// folder's line, and exit status 1 (it used to abort).
TEST(CrawlerCamProgram, EndsWithOneWhenNoImageOfTheFolderIsUsable) {
  TempFolder dir;
  dir.write("a.jpg", "");
  dir.write("b.jpg", std::string(5000, '\x93'));
  writeBytes(dir.path() / "c.jpg",
             withJpegSize(readBytes(kSamples + "/garching_front.jpg"), 60000, 60000));
  const std::string folder = dir.path().string();
  // The naming service address is a socket that does not exist, so the test needs no running
  // service. The error stream goes to a .txt file, which the image folder search passes over
  // although it lies in the same folder.
  fvtest::ChildProcess cam(CRAWLERCAM_PATH,
                           {"-o", "corba.nameservers: " + folder + "/no-naming.sock", "-o",
                            "CrawlerCam0.conf.default.image_folder: " + folder},
                           folder + "/stderr.txt");
  // The skipped files come in name order and the folder's own line last, since it is known only
  // after every file has been tried.
  const std::vector<std::string> expected = {
      "[error]crawlercam: skipped " + folder + "/a.jpg: an empty file",
      "[error]crawlercam: skipped " + folder +
          "/b.jpg: not a JPEG, PNG or BMP image that can be read",
      "[error]crawlercam: skipped " + folder +
          "/c.jpg: 60000 x 60000 pixels, over the 5592352 pixels a camera image of a set may "
          "have (a quarter of limits.max_item_bytes)",
      "[error]crawlercam: no usable images in " + folder,
  };
  for (const std::string& line : expected) {
    fvtest::Line found;
    // The program's own lines; the layer's line about the naming service that is not
    // there may come before them or among them.
    EXPECT_TRUE(
        cam.waitLine([](const std::string& l) { return l.rfind("[error]crawlercam: ", 0) == 0; },
                     fvtest::Ms(10000), &found));
    EXPECT_EQ(found.text, line);
  }
  EXPECT_EQ(cam.wait(fvtest::Ms(10000)), 1);
  // An exact comparison: a message that an image library printed on standard error by itself would
  // fail here.
  EXPECT_EQ(readBytes(folder + "/stderr.txt"), "Component create failed.\n");
}

}  // namespace
}  // namespace tools
}  // namespace fv
