// What the crawler-select cycle needs from the outside world: the image store's
// shooting-time query and shared notice mailbox, the component's own three mailboxes,
// its record in-port, its two out-ports and a clock. The component implements it with
// its servants, ports and guarded consumers; tests implement it with a fake.
//
// Thread-safety: every member is called on the component's execution thread only.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace fv {
namespace rovanta {

// The cameras of one crawler shot, A to D.
constexpr uint32_t kShotCameras = 4;
using ShotImages = std::array<cv::Mat, kShotCameras>;

// Every remote method runs the consumer guard first (which writes its own
// "[nil]"/"[inactive]"/"[error]Unknown exception" line) and returns false when the
// guard failed or the call raised; true when the call was made, with its outputs.
class CrawlerSelectPorts {
 public:
  virtual ~CrawlerSelectPorts() = default;

  // The image store (m_AddDBNoticeCons, m_ShootingTimeDateGetCons).
  virtual bool getAddDBNotice(uint32_t& status, uint32_t& detail) = 0;
  virtual bool setAddDBNotice(uint32_t status, uint32_t detail) = 0;
  virtual bool shootingTimeDateGet(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                                   uint16_t& result) = 0;

  // Own mailboxes, local calls. A take reads and empties in one step, so a set that
  // lands meanwhile is never lost: takeSelectRequest returns the key (0: none) and
  // leaves 0; takeSlideRequest returns 1 or 2 and leaves 0, or returns 0 and leaves
  // any other value where it is.
  virtual uint32_t takeSelectRequest() = 0;
  virtual uint32_t takeSlideRequest() = 0;
  virtual void postNotice(uint32_t p1, uint32_t p2) = 0;  // usSetCrawlerSelNotice, no log
  virtual void resetMailboxes() = 0;  // requests 0, notice 4294967295, 4294967295

  // Data input "inAdditinalData". readAnswer returns the string sequence received last
  // and drops every older unread one; discardAnswer drops everything unread.
  virtual bool answerIsNew() = 0;
  virtual std::vector<std::string> readAnswer() = 0;
  virtual void discardAnswer() = 0;

  // Data outputs; false when not every joined in-port took the value. REQUIRES every
  // image to pass fv::fitsCameraImage.
  virtual bool writeImageSet(const ShotImages& images) = 0;  // outCrawlerMultiCameraImageDB
  virtual bool writePosition(double latitude, double longitude) = 0;  // outCrawlerGpsDataDB
};

}  // namespace rovanta
}  // namespace fv
