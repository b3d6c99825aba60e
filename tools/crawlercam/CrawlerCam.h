// CrawlerCam: the stand-in for the robot side. Each cycle it writes one set of four
// camera images and then the position at which they were taken, so a set and its
// position arrive together at the crawler-view component's live in-ports. The rate is
// the component's execution rate (exec_cxt.periodic.rate, or
// CrawlerCam0.exec_cxt.periodic.rate for this program alone).
//
// Parameters (conf.default.<name>, set with -f/-o like every program):
//   image_folder  folder of camera images (camera_feed.h); default "data/samples/crawler"
//   camera        V4L2 devices, comma-separated ("/dev/video0"); when set, frames come
//                 from them instead of the folder
//   position      fixed position "latitude,longitude"; default "36.075,140.105"
//   track         track file (camera_feed.h); when set, it replaces the fixed position
//
// Thread-safety: the callbacks run on the execution thread.
#pragma once

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "camera_feed.h"
#include "common/standard_error_log.h"

namespace fv {
namespace tools {

class CrawlerCam : public RTC::DataFlowComponentBase {
 public:
  explicit CrawlerCam(RTC::Manager* manager);

  // Reads the images and the track; an image file it cannot use is skipped with its
  // "[error]" line. Fails (and the program ends with 1) when there is nothing to send.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // For in-process tests.
  RTC::OutPort<RTC::MultiCameraImages>& imagesPort() { return m_imagesOut; }
  RTC::OutPort<RTC::GPSData>& positionPort() { return m_positionOut; }

 private:
  RTC::MultiCameraImages m_images;
  RTC::OutPort<RTC::MultiCameraImages> m_imagesOut;
  RTC::GPSData m_position;
  RTC::OutPort<RTC::GPSData> m_positionOut;

  std::string m_imageFolder;
  std::string m_camera;
  std::string m_fixedPosition;
  std::string m_trackFile;

  std::vector<RTC::MultiCameraImages> m_sets;
  std::vector<Position> m_track;
  LiveCameras m_cameras;
  std::size_t m_written = 0;
  // OpenCV's warnings go to the log while the component lives.
  std::unique_ptr<fv::StandardErrorToLog> m_standardErrorToLog;
};

const char* const* crawlerCamProfile();

}  // namespace tools
}  // namespace fv

extern "C" {
void CrawlerCamInit(RTC::Manager* manager);
}
