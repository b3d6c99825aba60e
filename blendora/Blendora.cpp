/*
 * Connects the crawler-view cycle to the RTM middleware. Each execution tick goes straight to the
 * cycle, which calls back through the CrawlerViewPorts members defined here to take requests, read
 * images and positions, reach the crawler-select servants and send the result. Reading an in-port
 * fills the data variable bound to it, and the views handed to the cycle point into that variable
 * instead of copying it. The outgoing picture works the same way: the cycle draws into the
 * out-port's pixel buffer, then writeView sends that buffer.
 */
#include "blendora/Blendora.h"

#include <chrono>
#include <string>

#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/in_port_reading.h"
#include "common/wait_limit.h"
#include "contract/blendora_contract.h"
#include "contract/rovanta_contract.h"

namespace fv {
namespace blendora {

namespace {

void setLatestOnly(RTC::InPortBase& port) {
  // Only the set last received is ever served: an older unread one is dropped on arrival
  // instead of being kept, and copied, for nothing.
  port.setBufferLength(1);
}

}  // namespace

const char* const* blendoraProfile() {
  // Built on the first call and kept for the life of the process, so the pointer returned from
  // data() stays valid for whoever registers the component.
  static const fv::ComponentProfile profile({"Blendora", "ModuleDescription", "0.1"},
                                            kViewParamNames);
  return profile.data();
}

// Each data port is bound to the variable declared before it, and the wiring and the cycle receive
// addresses of members already built, so the declaration order in the class matters. The position
// structs are value-initialised and start at zero.
Blendora::Blendora(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_inCrawlerMultiCameraImageDBIn("inCrawlerMultiCameraImageDB", m_inCrawlerMultiCameraImageDB),
      m_inCrawlerGpsDataDB(),
      m_inCrawlerGpsDataDBIn("inCrawlerGpsDataDB", m_inCrawlerGpsDataDB),
      m_inCrawlerMultiCameraImageRTIn("inCrawlerMultiCameraImageRT", m_inCrawlerMultiCameraImageRT),
      m_inCrawlerGpsDataRT(),
      m_inCrawlerGpsDataRTIn("inCrawlerGpsDataRT", m_inCrawlerGpsDataRT),
      m_outCrawlerViewImage(),
      m_outCrawlerViewImageOut("outCrawlerViewImage", m_outCrawlerViewImage),
      m_outCrawlerMultiCameraImageOut("outCrawlerMultiCameraImage", m_outCrawlerMultiCameraImage),
      m_outCrawlerGpsData(),
      m_outCrawlerGpsDataOut("outCrawlerGpsData", m_outCrawlerGpsData),
      m_CrawlerViewReqServPort(fv::contract::kCrawlerViewReqServ),
      m_CrawlerViewStsServPort(fv::contract::kCrawlerViewStsServ),
      m_CrawlerSelectReqServPort(fv::contract::kCrawlerSelectReqServ),
      m_CrawlerSelectStsServPort(fv::contract::kCrawlerSelectStsServ),
      m_wiring({
          {&m_CrawlerSelectReqServPort, &fv::contract::kCrawlerSelReqImageSelect,
           &m_CrawlerSelReqImageSelectCons},
          {&m_CrawlerSelectReqServPort, &fv::contract::kCrawlerSelReqSlide,
           &m_CrawlerSelReqSlideCons},
          {&m_CrawlerSelectStsServPort, &fv::contract::kCrawlerSelNotice, &m_CrawlerSelNoticeCons},
      }),
      m_cycle(new CrawlerViewCycle(*this, m_params)) {
  // The view is drawn in the out-port's own buffer and sent from it.
  m_outCrawlerViewImage.width = kCanvasCols;
  m_outCrawlerViewImage.height = kCanvasRows;
  // The string member takes ownership of the duplicated text and frees it later, so a plain
  // literal must not be stored as a char pointer here.
  m_outCrawlerViewImage.format = CORBA::string_dup("");
  // Sized once here, so the canvas has its full kCanvasBytes before the first view is drawn.
  m_outCrawlerViewImage.pixels.length(kCanvasBytes);
  m_outCrawlerGpsData.fix_type = 1;
}

Blendora::~Blendora() = default;

RTC::ReturnCode_t Blendora::onInitialize() {
  m_standardErrorToLog.reset(new fv::StandardErrorToLog());
  addInPort("inCrawlerMultiCameraImageDB", m_inCrawlerMultiCameraImageDBIn);
  addInPort("inCrawlerGpsDataDB", m_inCrawlerGpsDataDBIn);
  addInPort("inCrawlerMultiCameraImageRT", m_inCrawlerMultiCameraImageRTIn);
  addInPort("inCrawlerGpsDataRT", m_inCrawlerGpsDataRTIn);
  addOutPort("outCrawlerViewImage", m_outCrawlerViewImageOut);
  addOutPort("outCrawlerMultiCameraImage", m_outCrawlerMultiCameraImageOut);
  addOutPort("outCrawlerGpsData", m_outCrawlerGpsDataOut);
  // Only the two image ports are cut to one entry; the position ports keep their buffer length.
  setLatestOnly(m_inCrawlerMultiCameraImageDBIn);
  setLatestOnly(m_inCrawlerMultiCameraImageRTIn);

  // Servants and consumers are put on their service ports first, and the ports join the component
  // afterwards, already complete.
  fv::contract::provide(m_CrawlerViewReqServPort, fv::contract::kCrawlerViewReqSynthesis,
                        m_CrawlerViewReqSynthesis);
  fv::contract::provide(m_CrawlerViewReqServPort, fv::contract::kCrawlerViewReqSlide,
                        m_CrawlerViewReqSlide);
  fv::contract::provide(m_CrawlerViewStsServPort, fv::contract::kCrawlerViewNotice,
                        m_CrawlerViewNotice);
  m_wiring.registerOnPorts();

  addPort(m_CrawlerViewReqServPort);
  addPort(m_CrawlerViewStsServPort);
  addPort(m_CrawlerSelectReqServPort);
  addPort(m_CrawlerSelectStsServPort);

  // The lambda is generic because the parameters may differ in type. Binding works on the members
  // of m_params themselves, so a changed configuration value reaches the cycle without being
  // passed on.
  bindViewParams(m_params, [this](const char* name, auto& member, const char* def) {
    bindParameter(name, member, def);
  });
  // Components made without a manager (in-process tests) take the keys from their
  // profile.
  const coil::Properties& config = getManager() ? getManager()->getConfig() : getProperties();
  // The limit starts from the bound parameter, and what readWaitLimit leaves in it is written back
  // as 32-bit milliseconds. The second key carries the instance name, for example
  // "Blendora0.conf.default." followed by kRovantaWaitKey.
  std::chrono::milliseconds limit(m_params.rovanta_wait_ms);
  fv::readWaitLimit(config, "blendora.rovanta_wait_ms",
                    getInstanceName() + ".conf.default." + kRovantaWaitKey, limit);
  m_params.rovanta_wait_ms = static_cast<uint32_t>(limit.count());

  m_cycle->reset();
  // Gives both variables four entries before any set arrives. A received set brings its own
  // length, which readImageSet reports.
  m_inCrawlerMultiCameraImageDB.data.length(4);
  m_inCrawlerMultiCameraImageRT.data.length(4);
  return RTC::RTC_OK;
}

// A request still waiting for its images is dropped without a notice, and the next activation
// starts idle with empty mailboxes.
RTC::ReturnCode_t Blendora::onDeactivated(RTC::UniqueId) {
  m_cycle->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Blendora::onExecute(RTC::UniqueId) {
  // True also covers ticks with nothing to do; false is reported as RTC_ERROR, which makes the
  // execution context move the component to its error state.
  return m_cycle->execute() ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// --- the cycle's view of the outside world -------------------------------------------

bool Blendora::getCrawlerSelNotice(uint32_t& param1, uint32_t& param2) {
  // The stub needs CORBA::ULong references, which need not be the same type as uint32_t. Copying
  // after the call also leaves the caller's values alone if the call throws.
  return m_wiring.call(m_CrawlerSelNoticeCons, "GetCrawlerSelNotice", [&](auto* p) {
    CORBA::ULong a = 0, b = 0;
    p->GetCrawlerSelNotice(a, b);
    param1 = a;
    param2 = b;
  });
}

bool Blendora::setCrawlerSelNotice(uint32_t param1, uint32_t param2) {
  return m_wiring.call(m_CrawlerSelNoticeCons, "usSetCrawlerSelNotice",
                       [&](auto* p) { p->usSetCrawlerSelNotice(param1, param2); });
}

// Two outcomes are kept apart: the return value tells whether the call went through, result what
// the peer answered. Without a completed call, result keeps the caller's value.
bool Blendora::setCrawlerSelReqImageSelect(uint32_t key, uint16_t& result) {
  return m_wiring.call(m_CrawlerSelReqImageSelectCons, "usSetCrawlerSelReqImageSelect",
                       [&](auto* p) { result = p->usSetCrawlerSelReqImageSelect(key); });
}

bool Blendora::setCrawlerSelReqSlide(uint32_t direction, uint16_t& result) {
  return m_wiring.call(m_CrawlerSelReqSlideCons, "usSetCrawlerSelReqSlide",
                       [&](auto* p) { result = p->usSetCrawlerSelReqSlide(direction); });
}

SynthesisRequest Blendora::takeSynthesisRequest() { return m_CrawlerViewReqSynthesis.take(); }

uint32_t Blendora::takeSlideRequest() { return m_CrawlerViewReqSlide.take(); }

void Blendora::setNotice(uint32_t param1, uint32_t param2) {
  m_CrawlerViewNotice.usSetCrawlerViewNotice(param1, param2);
}

// The mailboxes are emptied one after another, not as a group: a request set from an ORB thread
// just after its own mailbox was cleared stays for a later cycle.
void Blendora::resetMailboxes() {
  m_CrawlerViewReqSynthesis.reset();
  m_CrawlerViewReqSlide.reset();
  m_CrawlerViewNotice.reset();
}

bool Blendora::imageSetIsNew(ImageSource source) { return imageSetPort(source).isNew(); }

// Returns false and leaves set untouched when nothing new was read. The image pointers stay owned
// by the in-port variable and hold only until the next read of that port.
bool Blendora::readImageSet(ImageSource source, CameraSetView& set) {
  if (!fv::readNewest(imageSetPort(source))) return false;
  const RTC::MultiCameraImages& value =
      source == ImageSource::kLive ? m_inCrawlerMultiCameraImageRT : m_inCrawlerMultiCameraImageDB;
  set = CameraSetView();
  // The count is the number received, even when it exceeds the slots: with room for four images
  // and six received, count is 6 and four views are filled. With fewer, the remaining slots stay
  // empty views.
  set.count = value.data.length();
  for (CORBA::ULong i = 0; i < value.data.length() && i < set.images.size(); ++i) {
    const RTC::CameraImage& image = value.data[i];
    set.images[i] =
        ImageView{image.width, image.height, image.pixels.get_buffer(), image.pixels.length()};
  }
  return true;
}

bool Blendora::positionIsNew(ImageSource source) { return positionPort(source).isNew(); }

// If no position was ever read, the zeros from construction are returned.
GpsFix Blendora::readPosition(ImageSource source) {
  fv::readNewest(positionPort(source));  // nothing new: the last position stands
  const RTC::GPSData& value =
      source == ImageSource::kLive ? m_inCrawlerGpsDataRT : m_inCrawlerGpsDataDB;
  return GpsFix{value.latitude, value.longitude};
}

// Images and positions of a source are dropped together, so a later image is not paired with a
// position left from an earlier one.
void Blendora::discardInputs(ImageSource source) {
  fv::discardUnread(imageSetPort(source));
  fv::discardUnread(positionPort(source));
}

// The sequence keeps ownership of this buffer; the caller may write up to kCanvasBytes and must
// not free it.
uint8_t* Blendora::viewCanvas() { return m_outCrawlerViewImage.pixels.get_buffer(); }

// Sends whatever the canvas holds at this moment, so drawing must be finished first.
void Blendora::writeView() { m_outCrawlerViewImageOut.write(); }

void Blendora::writePosition(const GpsFix& position) {
  m_outCrawlerGpsData.latitude = position.latitude;
  m_outCrawlerGpsData.longitude = position.longitude;
  m_outCrawlerGpsData.fix_type = 1;
  m_outCrawlerGpsDataOut.write();
}

}  // namespace blendora
}  // namespace fv

extern "C" {
// C linkage keeps the name unmangled, so a manager loading the component as a module can look it
// up by name.
void BlendoraInit(RTC::Manager* manager) {
  fv::registerComponent<fv::blendora::Blendora>(manager, fv::blendora::blendoraProfile());
}
}
