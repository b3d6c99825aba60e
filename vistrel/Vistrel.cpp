/*
 * Joins the map-image cycle to the middleware, holding no decisions of its own. Control enters
 * through onExecute, which runs the cycle once; the cycle then calls back into the MapImagePorts
 * members here to take requests, ask the map store, read its records and send the finished image
 * with its two positions. Ports, servants and consumers are put together in onInitialize, which
 * also settles the wait for the store and so must come before the first execution. Each data port
 * shares a member variable with these methods, so they rely on being called from one thread.
 */
#include "vistrel/Vistrel.h"

#include <chrono>

#include "common/camera_image.h"
#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/in_port_reading.h"
#include "common/log.h"
#include "common/wait_limit.h"
#include "contract/map_data_store_contract.h"
#include "contract/vistrel_contract.h"

namespace fv {
namespace vistrel {

namespace {

// Replaces the whole struct first, so no field of the last position survives, even one not named
// below. Only latitude, longitude and fix_type end up other than 0.
void fillGps(RTC::GPSData& gps, double latitude, double longitude) {
  gps = RTC::GPSData();
  gps.tm.sec = 0;
  gps.tm.nsec = 0;
  gps.latitude = latitude;
  gps.longitude = longitude;
  gps.altitude = 0;
  gps.horizontal_error = 0;
  gps.vertical_error = 0;
  gps.heading = 0;
  gps.horizontal_speed = 0;
  gps.vertical_speed = 0;
  gps.num_satellites = 0;
  gps.fix_type = 1;
}

}  // namespace

// The profile is a function-local static: it is built at the first call and lives until the
// program ends, so callers may keep the pointer and must not free it.
const char* const* vistrelProfile() {
  // The description says, in the operators' language: "obtains tile images from the
  // map-data store and makes a map".
  static const fv::ComponentProfile profile(
      {"Vistrel", "地図データDBからタイル画像を取得し、地図を作成する", "0.5"});
  return profile.data();
}

// Each data port is bound to the variable passed with it: a read fills that variable and write()
// sends it. The cycle receives *this while the component is still being built, and is made after
// the ports, servants and consumers it reaches through it.
Vistrel::Vistrel(RTC::Manager* manager, CycleEnvironment environment)
    : RTC::DataFlowComponentBase(manager),
      m_inMapAdditinalDataInfoIn("inMapAdditinalDataInfo", m_inMapAdditinalDataInfo),
      m_inMapAdditinalDataIn("inMapAdditinalData", m_inMapAdditinalData),
      m_outMapImageStartGpsDataOut("outMapImageStartGpsData", m_outMapImageStartGpsData),
      m_outMapImageEndGpsDataOut("outMapImageEndGpsData", m_outMapImageEndGpsData),
      m_outMapImageDataOut("outMapImageData", m_outMapImageData),
      m_VistrelReqServPort(fv::contract::kVistrelReqServ),
      m_MapImageStsServPort(fv::contract::kMapImageStsServ),
      m_MapDataDBReqServPort(fv::contract::kMapDataDBReqServ),
      m_MapDataDBStsServPort(fv::contract::kMapDataDBStsServ),
      m_wiring({
          {&m_MapDataDBReqServPort, &fv::contract::kMapDBReqGetAddDataInfo,
           &m_MapDBReqGetAddDataInfoCons},
          {&m_MapDataDBReqServPort, &fv::contract::kMapDBReqGetAddData, &m_MapDBReqGetAddDataCons},
          {&m_MapDataDBStsServPort, &fv::contract::kMapDataDBNotice, &m_MapDataDBNoticeCons},
      }),
      m_cycle(new MapImageCycle(*this, std::move(environment))) {}

Vistrel::~Vistrel() = default;

RTC::ReturnCode_t Vistrel::onInitialize() {
  m_standardErrorToLog.reset(new fv::StandardErrorToLog());
  addInPort("inMapAdditinalDataInfo", m_inMapAdditinalDataInfoIn);
  addInPort("inMapAdditinalData", m_inMapAdditinalDataIn);
  addOutPort("outMapImageStartGpsData", m_outMapImageStartGpsDataOut);
  addOutPort("outMapImageEndGpsData", m_outMapImageEndGpsDataOut);
  addOutPort("outMapImageData", m_outMapImageDataOut);

  // Servants and consumers are attached to their ports before the addPort calls below, so a port
  // already has its interfaces when it becomes part of the component.
  fv::contract::provide(m_VistrelReqServPort, fv::contract::kMapImageReqSelectImage,
                        m_MapImageReqSelectImage);
  fv::contract::provide(m_VistrelReqServPort, fv::contract::kMapImageReqScroll,
                        m_MapImageReqScroll);
  fv::contract::provide(m_VistrelReqServPort, fv::contract::kMapImageReqAdjZoom,
                        m_MapImageReqAdjZoom);
  fv::contract::provide(m_VistrelReqServPort, fv::contract::kMapImageReqAdjMapChange,
                        m_MapImageReqAdjMapChange);
  fv::contract::provide(m_MapImageStsServPort, fv::contract::kMapImageNotice, m_MapImageNotice);
  m_wiring.registerOnPorts();

  addPort(m_VistrelReqServPort);
  addPort(m_MapImageStsServPort);
  addPort(m_MapDataDBReqServPort);
  addPort(m_MapDataDBStsServPort);

  bindParameter("store_answer_ms", m_storeAnswerMs, "5000");
  // Components made without a manager (in-process tests) take the keys from their
  // profile.
  const coil::Properties& config = getManager() ? getManager()->getConfig() : getProperties();
  std::chrono::milliseconds limit(m_storeAnswerMs);
  // The limit goes in holding the bound default, 5000, and the outcome is copied back so that the
  // parameter variable and the cycle start with the same wait.
  fv::readWaitLimit(config, "vistrel.store_answer_wait_ms",
                    getInstanceName() + ".conf.default.store_answer_ms", limit);
  m_storeAnswerMs = static_cast<int>(limit.count());
  m_cycle->setStoreAnswerLimit(limit);
  m_cycle->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Vistrel::onDeactivated(RTC::UniqueId) {
  m_cycle->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Vistrel::onExecute(RTC::UniqueId) {
  // RTC_ERROR takes the component out of the active state into the error state, so a false from
  // the cycle stops further executions until the component is reset.
  return m_cycle->execute() ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// --- the cycle's view of the outside world -------------------------------------------

bool Vistrel::mapDBReqGetAddDataInfo(uint32_t map_no, uint32_t zoom_level, uint16_t& result) {
  // The returned bool and the store's own answer are separate: result is assigned only inside the
  // lambda and keeps the caller's value when the call does not get that far, so check the bool
  // first.
  return m_wiring.call(m_MapDBReqGetAddDataInfoCons, "usSetMapDBReqGetAddDataInfo", [&](auto* p) {
    result = p->usSetMapDBReqGetAddDataInfo(map_no, zoom_level);
  });
}

bool Vistrel::mapDBReqGetAddData(uint32_t map_no, uint32_t zoom_level, uint32_t tile_x,
                                 uint32_t tile_y, uint16_t& result) {
  return m_wiring.call(m_MapDBReqGetAddDataCons, "usSetMapDBReqGetAddData", [&](auto* p) {
    result = p->usSetMapDBReqGetAddData(map_no, zoom_level, tile_x, tile_y);
  });
}

void Vistrel::setMapImageNotice(uint32_t param1, uint32_t param2) {
  // Calls the servant directly, through the same member a peer reaches over the ORB, so the pair
  // is stored under the same lock.
  m_MapImageNotice.usSetMapImageNotice(param1, param2);
}

// The mailboxes are cleared one after another, not as one step: a request set by a peer meanwhile
// survives if its mailbox was already cleared.
void Vistrel::resetMailboxes() {
  m_MapImageReqSelectImage.reset();
  m_MapImageReqScroll.reset();
  m_MapImageReqAdjZoom.reset();
  m_MapImageReqAdjMapChange.reset();
  m_MapImageNotice.reset();
}

// The value must be the variable bound to the port, because that is where the read puts the
// record. The text is copied out, so the next read cannot change it; on false it is left as it
// was.
bool Vistrel::readLatest(RTC::InPort<RTC::TimedString>& port, RTC::TimedString& value,
                         std::string& text) {
  if (!fv::readNewest(port)) return false;
  text = static_cast<const char*>(value.data);
  return true;
}

bool Vistrel::readMapInfo(std::string& text) {
  return readLatest(m_inMapAdditinalDataInfoIn, m_inMapAdditinalDataInfo, text);
}

bool Vistrel::readTileRecord(std::string& text) {
  return readLatest(m_inMapAdditinalDataIn, m_inMapAdditinalData, text);
}

void Vistrel::discardMapInfo() { fv::discardUnread(m_inMapAdditinalDataInfoIn); }

void Vistrel::discardTileRecords() { fv::discardUnread(m_inMapAdditinalDataIn); }

void Vistrel::writeMapImage(const cv::Mat& image) {
  RTC::CameraImage& out = m_outMapImageData;
  // The shared converter checks the sizes: a map wider or higher than 16 bits would
  // otherwise go out with its sizes cut and its pixels mismatched.
  if (!fv::fillCameraImage(image, out)) {
    // With tiles 256 pixels wide, 255 columns give 65280 and fit in 16 bits, while 256 columns
    // give 65536 and end here, with nothing written to the port.
    fv::log() << "[error]Map image not sent: " << fv::cameraImageRefusal(image) << std::endl;
    return;
  }
  // The struct is reused for every image, so the remaining fields are set again before each write.
  out.tm.sec = 0;
  out.tm.nsec = 0;
  out.bpp = 0;
  out.format = CORBA::string_dup("");
  out.fDiv = 0;
  m_outMapImageDataOut.write();
}

void Vistrel::writeStartGps(double latitude, double longitude) {
  fillGps(m_outMapImageStartGpsData, latitude, longitude);
  m_outMapImageStartGpsDataOut.write();
}

// Uses its own variable and port, so the start position is not overwritten. Both messages carry
// time 0, so a receiver cannot pair them by time stamp.
void Vistrel::writeEndGps(double latitude, double longitude) {
  fillGps(m_outMapImageEndGpsData, latitude, longitude);
  m_outMapImageEndGpsDataOut.write();
}

}  // namespace vistrel
}  // namespace fv

extern "C" {
// C linkage keeps the name unmangled, so a manager loading this as a module can look it up;
// VistrelComp passes the same function directly.
void VistrelInit(RTC::Manager* manager) {
  fv::registerComponent<fv::vistrel::Vistrel>(manager, fv::vistrel::vistrelProfile());
}
}
