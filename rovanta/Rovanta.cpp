/*
 * Binds the crawler-select cycle to the middleware. onInitialize registers the ports and servants
 * and settles the wait limit; after that each onExecute runs one cycle, and the cycle calls back
 * into this object for requests, store notices, records and outputs. Outgoing values pass through
 * member buffers that the out-ports are bound to, so a write method fills its buffer first and
 * then calls write().
 */
#include "rovanta/Rovanta.h"

#include <chrono>
#include <string>
#include <vector>

#include "common/camera_image.h"
#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/in_port_reading.h"
#include "common/wait_limit.h"
#include "contract/additional_data_store_contract.h"
#include "contract/rovanta_contract.h"

namespace fv {
namespace rovanta {

// The profile is built on the first call and kept for the life of the program, because callers
// hold the returned pointer into it.
const char* const* rovantaProfile() {
  static const fv::ComponentProfile profile({"Rovanta", "ModuleDescription", "0.1"});
  return profile.data();
}

// The cycle is handed *this while the component is still being constructed. That works because the
// cycle's constructor only stores the reference and calls no port. m_settings is declared before
// m_cycle, so it also outlives it.
Rovanta::Rovanta(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_inAdditinalDataIn("inAdditinalData", m_inAdditinalData),
      m_outCrawlerMultiCameraImageDBOut("outCrawlerMultiCameraImageDB",
                                        m_outCrawlerMultiCameraImageDB),
      m_outCrawlerGpsDataDBOut("outCrawlerGpsDataDB", m_outCrawlerGpsDataDB),
      m_CrawlerSelectReqServPort(fv::contract::kCrawlerSelectReqServ),
      m_CrawlerSelectStsServPort(fv::contract::kCrawlerSelectStsServ),
      m_AdditionalDBReqServPort(fv::contract::kAdditionalDBReqServ),
      m_AdditionalDBStsServPort(fv::contract::kAdditionalDBStsServ),
      m_wiring({
          {&m_AdditionalDBReqServPort, &fv::contract::kShootingTimeDateGet,
           &m_ShootingTimeDateGetCons},
          {&m_AdditionalDBStsServPort, &fv::contract::kAddDBNotice, &m_AddDBNoticeCons},
      }),
      m_cycle(new CrawlerSelectCycle(*this, m_settings)) {}

Rovanta::~Rovanta() = default;

RTC::ReturnCode_t Rovanta::onInitialize() {
  m_standardErrorToLog.reset(new fv::StandardErrorToLog());
  addInPort("inAdditinalData", m_inAdditinalDataIn);
  addOutPort("outCrawlerMultiCameraImageDB", m_outCrawlerMultiCameraImageDBOut);
  addOutPort("outCrawlerGpsDataDB", m_outCrawlerGpsDataDBOut);

  fv::contract::provide(m_CrawlerSelectReqServPort, fv::contract::kCrawlerSelReqImageSelect,
                        m_CrawlerSelReqImageSelect);
  fv::contract::provide(m_CrawlerSelectReqServPort, fv::contract::kCrawlerSelReqSlide,
                        m_CrawlerSelReqSlide);
  fv::contract::provide(m_CrawlerSelectStsServPort, fv::contract::kCrawlerSelNotice,
                        m_CrawlerSelNotice);
  m_wiring.registerOnPorts();

  addPort(m_CrawlerSelectReqServPort);
  addPort(m_CrawlerSelectStsServPort);
  addPort(m_AdditionalDBReqServPort);
  addPort(m_AdditionalDBStsServPort);

  bindParameter("answer_wait_ms", m_settings.answer_wait_ms, "5000");
  // Components made without a manager (in-process tests) take the keys from their
  // profile.
  const coil::Properties& config = getManager() ? getManager()->getConfig() : getProperties();
  // The limit starts from the bound parameter, so a value given there stands unless the
  // component's own key overrides it: 250 in conf.default and 750 in rovanta.answer_wait_ms give
  // 750.
  std::chrono::milliseconds limit(m_settings.answer_wait_ms);
  fv::readWaitLimit(config, "rovanta.answer_wait_ms",
                    getInstanceName() + ".conf.default.answer_wait_ms", limit);
  m_settings.answer_wait_ms = static_cast<uint32_t>(limit.count());

  // Runs after the wiring because it calls back into this object to reset the servants and empty
  // the in-port.
  m_cycle->reset();
  m_inAdditinalData.data.length(kShotCameras);
  m_outCrawlerMultiCameraImageDB.data.length(kShotCameras);
  return RTC::RTC_OK;
}

// A request still waiting for the store ends here without a notice, and the next activation starts
// idle.
RTC::ReturnCode_t Rovanta::onDeactivated(RTC::UniqueId) {
  m_cycle->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Rovanta::onExecute(RTC::UniqueId) {
  return m_cycle->execute() ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// --- the cycle's view of the outside world -------------------------------------------

bool Rovanta::shootingTimeDateGet(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                                  uint16_t& result) {
  // result is assigned only when the remote call returns, so on false the caller still has the
  // value it passed in.
  return m_wiring.call(m_ShootingTimeDateGetCons, "usSetShootingTimeDateGet",
                       [&](auto* p) { result = p->usSetShootingTimeDateGet(p1, p2, p3, p4); });
}

uint32_t Rovanta::takeSelectRequest() { return m_CrawlerSelReqImageSelect.take(); }

uint32_t Rovanta::takeSlideRequest() { return m_CrawlerSelReqSlide.take(); }

void Rovanta::postNotice(uint32_t p1, uint32_t p2) {
  m_CrawlerSelNotice.usSetCrawlerSelNotice(p1, p2);
}

void Rovanta::resetMailboxes() {
  m_CrawlerSelReqImageSelect.reset();
  m_CrawlerSelReqSlide.reset();
  m_CrawlerSelNotice.reset();
}

bool Rovanta::answerIsNew() { return m_inAdditinalDataIn.isNew(); }

// An empty vector means nothing was read; the cycle counts it as fewer than four records and fails
// the request.
std::vector<std::string> Rovanta::readAnswer() {
  if (!fv::readNewest(m_inAdditinalDataIn)) return {};
  return fv::stringsOf(m_inAdditinalData);
}

void Rovanta::discardAnswer() { fv::discardUnread(m_inAdditinalDataIn); }

bool Rovanta::writeImageSet(const ShotImages& images) {
  m_outCrawlerMultiCameraImageDB.data.length(kShotCameras);
  for (CORBA::ULong i = 0; i < kShotCameras; ++i) {
    // The first image that does not fit ends the method before write(), so no partial set is sent.
    if (!fv::fillCameraImage(images[i], m_outCrawlerMultiCameraImageDB.data[i])) return false;
  }
  return m_outCrawlerMultiCameraImageDBOut.write();
}

bool Rovanta::writePosition(double latitude, double longitude) {
  m_outCrawlerGpsDataDB.latitude = latitude;
  m_outCrawlerGpsDataDB.longitude = longitude;
  m_outCrawlerGpsDataDB.fix_type = 1;
  return m_outCrawlerGpsDataDBOut.write();
}

}  // namespace rovanta
}  // namespace fv

extern "C" {
// C linkage keeps the name unmangled, so a manager that loads the component as a library can find
// it by name.
void RovantaInit(RTC::Manager* manager) {
  fv::registerComponent<fv::rovanta::Rovanta>(manager, fv::rovanta::rovantaProfile());
}
}
