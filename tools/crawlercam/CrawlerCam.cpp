/*
 * Feeds camera images and positions to two out-ports, one pair per execution cycle. Initialisation
 * turns the parameters into a list of positions and, unless cameras are named, a list of image
 * sets; activation opens the cameras and deactivation closes them. Each cycle then sends a live
 * frame or the next stored set, followed by a position, with one counter stepping through both
 * lists.
 */
#include "CrawlerCam.h"

#include <coil/stringutil.h>
#include <rtm/Limits.h>

#include <ostream>
#include <utility>

#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/log.h"

namespace fv {
namespace tools {

const char* const* crawlerCamProfile() {
  // Static because the pointer returned by data() points into this object and has to stay valid
  // after the call.
  static const fv::ComponentProfile profile(
      {"CrawlerCam", "Live crawler camera images and position", "0.1"},
      {
          {"conf.default.image_folder", "data/samples/crawler"},
          {"conf.default.camera", ""},
          {"conf.default.position", "36.075,140.105"},
          {"conf.default.track", ""},
      });
  return profile.data();
}

CrawlerCam::CrawlerCam(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_imagesOut("outMultiCameraImages", m_images),
      m_position(),
      m_positionOut("outGpsData", m_position) {}

RTC::ReturnCode_t CrawlerCam::onInitialize() {
  m_standardErrorToLog.reset(new fv::StandardErrorToLog());
  addOutPort("outMultiCameraImages", m_imagesOut);
  addOutPort("outGpsData", m_positionOut);
  bindParameter("image_folder", m_imageFolder, "data/samples/crawler");
  bindParameter("camera", m_camera, "");
  bindParameter("position", m_fixedPosition, "36.075,140.105");
  bindParameter("track", m_trackFile, "");

  std::string error;
  // A track that fails to load does not fall back to the fixed position: m_track stays empty and
  // initialisation fails below.
  if (!coil::trim(m_trackFile).empty()) {
    m_track = loadTrack(coil::trim(m_trackFile), error);
  } else {
    Position fixed;
    if (parsePosition(m_fixedPosition, fixed)) {
      m_track.push_back(fixed);
    } else {
      error = "not a position: " + m_fixedPosition;
    }
  }
  if (m_track.empty()) {
    log() << "[error]crawlercam: " << error << std::endl;
    return RTC::RTC_ERROR;
  }
  if (coil::trim(m_camera).empty()) {
    ImageFolder folder = loadImageFolder(m_imageFolder, rtm::limits().max_item_bytes);
    for (const std::string& skipped : folder.skipped) {
      log() << "[error]crawlercam: skipped " << skipped << std::endl;
    }
    // Skipped files alone are no failure, but onExecute takes m_written modulo the number of sets,
    // so an empty list must not get past here.
    if (folder.sets.empty()) {
      log() << "[error]crawlercam: " << folder.error << std::endl;
      return RTC::RTC_ERROR;
    }
    m_sets = std::move(folder.sets);
  }
  log() << "[debug]crawlercam: " << m_sets.size() << " image sets, " << m_track.size()
        << " positions" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CrawlerCam::onActivated(RTC::UniqueId) {
  if (coil::trim(m_camera).empty()) return RTC::RTC_OK;
  std::string error;
  if (!m_cameras.open(coil::splitList(m_camera), error)) {
    log() << "[error]crawlercam: " << error << std::endl;
    return RTC::RTC_ERROR;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CrawlerCam::onDeactivated(RTC::UniqueId) {
  m_cameras.close();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CrawlerCam::onExecute(RTC::UniqueId) {
  if (m_cameras.isOpen()) {
    // A failed grab returns before the position is written and before the counter moves, so no
    // position goes out without its images.
    if (!m_cameras.grab(m_images)) {
      log() << "[error]crawlercam: no frame from " << m_camera << std::endl;
      return RTC::RTC_ERROR;
    }
    m_imagesOut.write();
  } else {
    m_imagesOut.write(m_sets[m_written % m_sets.size()]);
  }
  // The two lists wrap independently: with 3 sets and 2 positions, the fourth cycle (m_written =
  // 3) sends set 0 with position 1. A fixed position is a track of length one, so its index is
  // always 0.
  const Position& p = m_track[m_written % m_track.size()];
  m_position.latitude = p.latitude;
  m_position.longitude = p.longitude;
  m_position.fix_type = 1;
  m_positionOut.write();
  ++m_written;
  return RTC::RTC_OK;
}

}  // namespace tools
}  // namespace fv

extern "C" {
void CrawlerCamInit(RTC::Manager* manager) {
  fv::registerComponent<fv::tools::CrawlerCam>(manager, fv::tools::crawlerCamProfile());
}
}
