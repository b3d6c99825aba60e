// Test stand-ins for the crawler-select component: a fake of its outside world with
// switches, the records of a crawler shot as the image store writes them, and small
// lossless camera images under a temporary "c:/" root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/mailbox.h"
#include "rovanta/logic/crawler_select_ports.h"
#include "tests/support/port_fakes.h"

namespace fv {
namespace rovanta {
namespace test {

struct QueryCall {
  uint32_t p1, p2, p3, p4;
  bool operator==(const QueryCall& o) const {
    return p1 == o.p1 && p2 == o.p2 && p3 == o.p3 && p4 == o.p4;
  }
};

// The store's mailboxes, the component's own and its ports, held as plain values.
// `outputs` lists what left the component, in order: "images", "position", "notice N".
class FakeCrawlerSelectPorts : public CrawlerSelectPorts {
 public:
  fvtest::FakeNotice addNotice;  // the image store's shared notice mailbox
  uint32_t select = 0, slide = 0;
  fv::NoticePair noticeMailbox;
  std::vector<fv::NoticePair> notices;
  std::vector<std::vector<std::string>> unread;  // in-port items, oldest first
  fvtest::FakeRequest<QueryCall> query;          // the image store's query by shooting time
  std::vector<std::string> outputs;
  std::vector<ShotImages> imageSets;
  std::vector<std::pair<double, double>> positions;
  int64_t now = 1000;

  bool imageWriteFails = false, positionWriteFails = false;

  bool getAddDBNotice(uint32_t& status, uint32_t& detail) override {
    return addNotice.get(status, detail);
  }
  bool setAddDBNotice(uint32_t status, uint32_t detail) override {
    return addNotice.set(status, detail);
  }
  bool shootingTimeDateGet(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                           uint16_t& result) override {
    return query.call({p1, p2, p3, p4}, result);
  }
  uint32_t takeSelectRequest() override {
    const uint32_t v = select;
    select = 0;
    return v;
  }
  uint32_t takeSlideRequest() override {
    if (slide != 1 && slide != 2) return 0;
    const uint32_t v = slide;
    slide = 0;
    return v;
  }
  void postNotice(uint32_t p1, uint32_t p2) override {
    notices.push_back({p1, p2});
    noticeMailbox = {p1, p2};
    outputs.push_back("notice " + std::to_string(p1));
  }
  void resetMailboxes() override {
    select = 0;
    slide = 0;
    noticeMailbox = fv::NoticePair();
  }
  bool answerIsNew() override { return !unread.empty(); }
  std::vector<std::string> readAnswer() override {
    if (unread.empty()) return {};
    std::vector<std::string> last = unread.back();
    unread.clear();
    return last;
  }
  void discardAnswer() override { unread.clear(); }
  bool writeImageSet(const ShotImages& images) override {
    if (imageWriteFails) return false;
    ShotImages copy;
    for (uint32_t i = 0; i < kShotCameras; ++i) copy[i] = images[i].clone();
    imageSets.push_back(copy);
    outputs.push_back("images");
    return true;
  }
  bool writePosition(double latitude, double longitude) override {
    if (positionWriteFails) return false;
    positions.emplace_back(latitude, longitude);
    outputs.push_back("position");
    return true;
  }

  // The store's answer to a query: the records on the port, then the notice.
  void storeAnswers(const std::vector<std::string>& records, uint32_t count) {
    unread.push_back(records);
    addNotice.value = {8, count};
  }
};

// Fields of one crawler record; the defaults are camera A of the sample shot.
struct CrawlerRecord {
  std::string file_name = "front.png";
  std::string folder_path = "crawler";
  uint32_t image_width = 8;
  uint32_t image_height = 6;
  std::string robot_identifier = "crawler01";
  uint32_t camera_no = 1;
  std::string latitude = "36.075";
  std::string longitude = "140.105";
  std::string direction = "0.0";
  std::string shooting_plan_name = "yard-patrol";
};

// The record text as the image store writes it.
inline std::string recordText(const CrawlerRecord& r) {
  return "{u'file_name': u'" + r.file_name + "', u'folder_path': u'" + r.folder_path +
         "', u'image_width': " + std::to_string(r.image_width) +
         ", u'image_height': " + std::to_string(r.image_height) + ", u'robot_identifier': u'" +
         r.robot_identifier + "', u'camera_no': " + std::to_string(r.camera_no) +
         ", u'latitude': " + r.latitude + ", u'longitude': " + r.longitude +
         ", u'altitude': 0.3, u'direction': " + r.direction +
         ", u'pitch': 0.0, u'roll': 0.0, u'shooting_time': u'2024-05-01 11:00:00', "
         "u'shooting_plan_name': u'" +
         r.shooting_plan_name + "'}";
}

// A small image whose every pixel differs from its neighbours and from the other
// cameras' (`seed`).
inline cv::Mat cameraPattern(int width, int height, int seed) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      m.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x * 17 + seed), static_cast<uchar>(y * 29 + seed * 3),
                    static_cast<uchar>(x + y + seed * 7));
    }
  }
  return m;
}

// The four cameras of the test shot: sizes differ per camera on purpose.
struct CameraFile {
  const char* file_name;
  int width, height;
};
constexpr CameraFile kShotFiles[kShotCameras] = {
    {"front.png", 8, 6}, {"right.png", 5, 7}, {"back.png", 12, 3}, {"left.png", 1, 1}};

// The records of the test shot, cameras A to D.
inline std::vector<std::string> shotRecords() {
  std::vector<std::string> records;
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    CrawlerRecord r;
    r.file_name = kShotFiles[i].file_name;
    r.image_width = static_cast<uint32_t>(kShotFiles[i].width);
    r.image_height = static_cast<uint32_t>(kShotFiles[i].height);
    r.camera_no = i + 1;
    records.push_back(recordText(r));
  }
  return records;
}

// Writes the four images of the test shot below `picture_folder` (the local path of
// "c:/DBRelateData/RobotData/Picture/crawler").
inline void writeShotImages(const std::filesystem::path& picture_folder) {
  std::filesystem::create_directories(picture_folder);
  for (uint32_t i = 0; i < kShotCameras; ++i) {
    cv::imwrite((picture_folder / kShotFiles[i].file_name).string(),
                cameraPattern(kShotFiles[i].width, kShotFiles[i].height, static_cast<int>(i)));
  }
}

// True when both images have the same size and type and every byte is equal.
inline bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  return cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

}  // namespace test
}  // namespace rovanta
}  // namespace fv
