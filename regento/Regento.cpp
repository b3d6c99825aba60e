/*
 * Joins the manager's cycle to the other components over CORBA. The constructor builds a table of
 * consumers and creates the cycle on this object; onInitialize() then puts servants and consumers
 * on their ports and gives the cycle its time settings. From then on onExecute() runs the cycle,
 * which reads keys and notices, sends requests and publishes its status through the methods below.
 * Remote calls go through m_wiring and return a bool, while a peer's own answer comes back
 * separately in result. The mode and the completion notice go straight to the local servants.
 */
#include "regento/Regento.h"

#include <coil/stringutil.h>

#include <ostream>

#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/log.h"
#include "common/mailbox.h"
#include "common/wait_limit.h"
#include "contract/additional_data_store_contract.h"
#include "contract/blendora_contract.h"
#include "contract/map_data_store_contract.h"
#include "contract/parqueta_contract.h"
#include "contract/regento_contract.h"
#include "contract/vistrel_contract.h"

namespace fv {
namespace regento {

namespace {

const fv::ProfileHead kProfileHead{"Regento", "State management", "1.0.0", "manager"};

}  // namespace

// Fills one limit per wait kind. The loop turns the numbers 0 to kWaitKindCount - 1 into WaitKind
// values, so the enumerators must run from 0 without gaps; the same number is the index of the
// limit.
WaitLimits waitLimitsFrom(const coil::Properties& config) {
  WaitLimits limits;
  for (uint16_t kind = 0; kind < kWaitKindCount; ++kind) {
    fv::readWaitLimit(config, waitLimitKey(static_cast<WaitKind>(kind)), limits.limit[kind]);
  }
  return limits;
}

// An absent key gives 3000 ms silently, and text that does not parse gives 3000 ms with an error
// line. A number is taken as it stands, with no bounds applied: "500" gives 500 ms and "0" gives 0
// ms.
std::chrono::milliseconds errorRecoveryFrom(const coil::Properties& config) {
  const std::chrono::milliseconds fallback(3000);
  const char* const key = "regento.error_recovery_ms";
  if (!config.hasKey(key)) return fallback;
  const std::string text = config.getProperty(key);
  unsigned long ms = 0;
  if (!coil::stringTo(text, ms)) {
    fv::log() << "[error]" << key << " is not a whole number of milliseconds = " << text << ", "
              << fallback.count() << " is used" << std::endl;
    return fallback;
  }
  return std::chrono::milliseconds(ms);
}

// The profile is a function static, built on the first call and kept until the program ends, so
// the returned pointer stays valid for whoever holds it after registration.
const char* const* regentoProfile() {
  static const fv::ComponentProfile profile(kProfileHead);
  return profile.data();
}

// m_wiring is filled with the addresses of this object's ports and consumers, and the cycle is
// given the object itself. Both rely on the component staying at its address, so it must not be
// copied or moved.
Regento::Regento(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_OrchenzaMgrStsServPort(fv::contract::kOrchenzaMgrStsServ),
      m_OrchenzaGuiDBReqServPort(fv::contract::kOrchenzaGuiDBReqServ),
      m_AdditionalDBReqServPort(fv::contract::kAdditionalDBReqServ),
      m_AdditionalDBStsServPort(fv::contract::kAdditionalDBStsServ),
      m_TileGenerateReqServPort(fv::contract::kTileGenerateReqServ),
      m_TileGenerateStsServPort(fv::contract::kTileGenerateStsServ),
      m_MapDataDBReqServPort(fv::contract::kMapDataDBReqServ),
      m_MapDataDBStsServPort(fv::contract::kMapDataDBStsServ),
      m_VistrelReqServPort(fv::contract::kVistrelReqServ),
      m_MapImageStsServPort(fv::contract::kMapImageStsServ),
      m_CrawlerViewReqServPort(fv::contract::kCrawlerViewReqServ),
      m_CrawlerViewStsServPort(fv::contract::kCrawlerViewStsServ),
      m_wiring(consumerWiring()),
      m_cycle(new ManagerCycle(*this)) {}

Regento::~Regento() = default;

RTC::ReturnCode_t Regento::onInitialize() {
  fv::contract::provide(m_OrchenzaMgrStsServPort, fv::contract::kOrchenzaMgrSts, m_OrchenzaMgrSts);
  fv::contract::provide(m_OrchenzaMgrStsServPort, fv::contract::kOrchenzaMgrCompNotice,
                        m_OrchenzaMgrCompNotice);

  // Every consumer on its port, in the order of the port's interfaces.
  m_wiring.registerOnPorts();

  // Ports are added only after their servants and consumers are on them, so a port already has its
  // interfaces when the component shows it to others.
  addPort(m_OrchenzaMgrStsServPort);
  addPort(m_OrchenzaGuiDBReqServPort);
  addPort(m_AdditionalDBReqServPort);
  addPort(m_AdditionalDBStsServPort);
  addPort(m_TileGenerateReqServPort);
  addPort(m_TileGenerateStsServPort);
  addPort(m_MapDataDBReqServPort);
  addPort(m_MapDataDBStsServPort);
  addPort(m_VistrelReqServPort);
  addPort(m_MapImageStsServPort);
  addPort(m_CrawlerViewReqServPort);
  addPort(m_CrawlerViewStsServPort);

  // Components made without a manager (in-process tests) take the keys from their
  // profile.
  const coil::Properties& config = getManager() ? getManager()->getConfig() : getProperties();
  // Both settings are read here and not in the activation callbacks, so a changed configuration
  // value does not reach the cycle by deactivating and activating again. The reset comes last,
  // with the settings in place.
  m_cycle->setWaitLimits(waitLimitsFrom(config));
  m_cycle->setErrorRecovery(errorRecoveryFrom(config));
  m_cycle->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Regento::onFinalize() { return RTC::RTC_OK; }

RTC::ReturnCode_t Regento::onActivated(RTC::UniqueId) {
  m_cycle->activate();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Regento::onDeactivated(RTC::UniqueId) {
  m_cycle->reset();
  return RTC::RTC_OK;
}

// Failures are recorded in "Matrix Mode", not in the cycle's result.
RTC::ReturnCode_t Regento::onExecute(RTC::UniqueId) {
  m_cycle->execute();
  // In OpenRTM any other result from this callback would move the component to its error state and
  // stop the periodic calls; RTC_OK keeps the cycle running so that it can recover by itself.
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Regento::onAborting(RTC::UniqueId) { return RTC::RTC_OK; }

// One row per consumer, in the order of each port's interfaces.
fv::ConsumerWiring Regento::consumerWiring() {
  // A row ties a port to an interface description and to the consumer that will hold the peer's
  // reference. A new consumer needs a row here, since registerOnPorts() and consumer() both work
  // from this table.
  return fv::ConsumerWiring({
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqDBRegistKey, &m_GuiReqDBRegistKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqSynthesisPlanListDelKey,
       &m_GuiReqSynthesisPlanListDelKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqTileGenerationKey,
       &m_GuiReqTileGenerationKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqDisplayUpdateKey,
       &m_GuiReqDisplayUpdateKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqArrowKey, &m_GuiReqArrowKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqZoomKey, &m_GuiReqZoomKeyCons},
      {&m_OrchenzaGuiDBReqServPort, &contract::kGuiReqMapChangeKey, &m_GuiReqMapChangeKeyCons},
      {&m_AdditionalDBReqServPort, &contract::kAddDBReqRegistAddData, &m_AddDBReqRegistAddDataCons},
      {&m_AdditionalDBReqServPort, &contract::kAddDBReqMakeShootingPlanList,
       &m_AddDBReqMakeShootingPlanListCons},
      {&m_AdditionalDBReqServPort, &contract::kAddDBReqGetShootingPlanList,
       &m_AddDBReqGetShootingPlanListCons},
      {&m_AdditionalDBStsServPort, &contract::kAddDBNotice, &m_AddDBNoticeCons},
      {&m_TileGenerateReqServPort, &contract::kTileGenerateReqMakeTile,
       &m_TileGenerateReqMakeTileCons},
      {&m_TileGenerateStsServPort, &contract::kTileGenerateNotice, &m_TileGenerateNoticeCons},
      {&m_MapDataDBReqServPort, &contract::kMapDBReqRegistAddData, &m_MapDBReqRegistAddDataCons},
      {&m_MapDataDBReqServPort, &contract::kMapDBReqMakeSynthesisPlanList,
       &m_MapDBReqMakeSynthesisPlanListCons},
      {&m_MapDataDBReqServPort, &contract::kMapDBReqGetSynthesisPlanList,
       &m_MapDBReqGetSynthesisPlanListCons},
      {&m_MapDataDBReqServPort, &contract::kMapDBReqDelSynthesisPlanList,
       &m_MapDBReqDelSynthesisPlanListCons},
      {&m_MapDataDBStsServPort, &contract::kMapDataDBNotice, &m_MapDataDBNoticeCons},
      {&m_VistrelReqServPort, &contract::kMapImageReqSelectImage, &m_MapImageReqSelectImageCons},
      {&m_VistrelReqServPort, &contract::kMapImageReqScroll, &m_MapImageReqScrollCons},
      {&m_VistrelReqServPort, &contract::kMapImageReqAdjZoom, &m_MapImageReqAdjZoomCons},
      {&m_VistrelReqServPort, &contract::kMapImageReqAdjMapChange, &m_MapImageReqAdjMapChangeCons},
      {&m_MapImageStsServPort, &contract::kMapImageNotice, &m_MapImageNoticeCons},
      {&m_CrawlerViewReqServPort, &contract::kCrawlerViewReqSynthesis,
       &m_CrawlerViewReqSynthesisCons},
      {&m_CrawlerViewReqServPort, &contract::kCrawlerViewReqSlide, &m_CrawlerViewReqSlideCons},
      {&m_CrawlerViewStsServPort, &contract::kCrawlerViewNotice, &m_CrawlerViewNoticeCons},
  });
}

RTC::CorbaConsumerBase* Regento::consumer(const std::string& name) { return m_wiring.find(name); }

// Reads a two-word notice through any consumer. The getter comes in as a member pointer, so the
// five notice interfaces share this body although their stub classes are unrelated.
template <class T, class Get>
bool Regento::getPair(RTC::CorbaConsumer<T>& consumer, const char* operation, Get get,
                      uint32_t& status, uint32_t& detail) {
  return m_wiring.call(consumer, operation, [&](auto* p) {
    // The stub needs CORBA::ULong references, which need not be the same C++ type as uint32_t,
    // hence the locals. The caller's variables are assigned only after the remote call returns; if
    // it throws, they keep their old values.
    CORBA::ULong s = fv::kNoticeEmpty, d = fv::kNoticeEmpty;
    (p->*get)(s, d);
    status = s;
    detail = d;
  });
}

// Writes the empty mark into both words of a peer's mailbox, unlike the local reset(), which
// leaves the detail alone. What the setter returns is dropped, so the bool tells about the call
// and not about the peer's answer.
template <class T, class Set>
bool Regento::emptyPair(RTC::CorbaConsumer<T>& consumer, const char* operation, Set set) {
  return m_wiring.call(consumer, operation,
                       [&](auto* p) { (p->*set)(fv::kNoticeEmpty, fv::kNoticeEmpty); });
}

// Sends a request with a single argument and keeps two outcomes apart: the bool comes from
// m_wiring, the peer's return code goes into result. As result is written only inside the call, a
// caller must look at the bool before trusting it.
template <class T, class Set>
bool Regento::sendWord(RTC::CorbaConsumer<T>& consumer, const char* operation, Set set,
                       uint32_t value, uint16_t& result) {
  return m_wiring.call(consumer, operation, [&](auto* p) { result = (p->*set)(value); });
}

// --- the cycle's view of the outside world -------------------------------------------

bool Regento::getNotice(NoticeSource source, uint32_t& status, uint32_t& detail) {
  // Each source pairs a consumer with the getter of its own interface. emptyNotice() lists the
  // same five sources, and a new one has to be added to both, or it could be read but not emptied.
  switch (source) {
    case kAddDBNotice:
      return getPair(m_AddDBNoticeCons, "GetAddDBNotice",
                     &AdditionalDBStsServ::_objref_AddDBNotice::GetAddDBNotice, status, detail);
    case kTileGenerateNotice:
      return getPair(m_TileGenerateNoticeCons, "GetTileGenerateNotice",
                     &TileGenerateStsServ::_objref_TileGenerateNotice::GetTileGenerateNotice,
                     status, detail);
    case kMapDataDBNotice:
      return getPair(m_MapDataDBNoticeCons, "GetMapDataDBNotice",
                     &MapDataDBStsServ::_objref_MapDataDBNotice::GetMapDataDBNotice, status,
                     detail);
    case kMapImageNotice:
      return getPair(m_MapImageNoticeCons, "GetMapImageNotice",
                     &MapImageStsServ::_objref_MapImageNotice::GetMapImageNotice, status, detail);
    case kCrawlerViewNotice:
      return getPair(m_CrawlerViewNoticeCons, "GetCrawlerViewNotice",
                     &CrawlerViewStsServ::_objref_CrawlerViewNotice::GetCrawlerViewNotice, status,
                     detail);
  }
  // Reached only by a value outside the five sources; status and detail are then left as the
  // caller had them.
  return false;
}

// The counterpart of getNotice(): afterwards the peer's mailbox should read as empty, so that the
// same notice is not taken for a new one.
bool Regento::emptyNotice(NoticeSource source) {
  switch (source) {
    case kAddDBNotice:
      return emptyPair(m_AddDBNoticeCons, "usSetAddDBNotice",
                       &AdditionalDBStsServ::_objref_AddDBNotice::usSetAddDBNotice);
    case kTileGenerateNotice:
      return emptyPair(m_TileGenerateNoticeCons, "usSetTileGenerateNotice",
                       &TileGenerateStsServ::_objref_TileGenerateNotice::usSetTileGenerateNotice);
    case kMapDataDBNotice:
      return emptyPair(m_MapDataDBNoticeCons, "usSetMapDataDBNotice",
                       &MapDataDBStsServ::_objref_MapDataDBNotice::usSetMapDataDBNotice);
    case kMapImageNotice:
      return emptyPair(m_MapImageNoticeCons, "usSetMapImageNotice",
                       &MapImageStsServ::_objref_MapImageNotice::usSetMapImageNotice);
    case kCrawlerViewNotice:
      return emptyPair(m_CrawlerViewNoticeCons, "usSetCrawlerViewNotice",
                       &CrawlerViewStsServ::_objref_CrawlerViewNotice::usSetCrawlerViewNotice);
  }
  return false;
}

bool Regento::getDBRegistKey(std::string& text) {
  return m_wiring.read(m_GuiReqDBRegistKeyCons, "GetGuiReqDBRegistKey", text, [](auto* p) {
    // String_var owns the string the stub allocates and frees it when the lambda ends, which is
    // why a std::string copy is returned and not the pointer.
    CORBA::String_var value;
    p->GetGuiReqDBRegistKey(value.out());
    // Building a std::string from a null pointer is undefined, so null is turned into an empty
    // text.
    return std::string(value.in() ? value.in() : "");
  });
}

// The key is filled by position: the order of TileKey's fields must follow the order of the
// operation's parameters, or coordinates would change places without a compile error.
bool Regento::getTileGenerationKey(TileKey& key) {
  return m_wiring.read(m_GuiReqTileGenerationKeyCons, "GetGuiReqTileGenerationKey", key,
                       [](auto* p) {
                         // p8 stands with the integers because of its type, although it is the
                         // last argument. The starting values are the ones
                         // clearTileGenerationKey() writes: 0 everywhere and 18 for p8.
                         CORBA::ULong p1 = 0, p2 = 0, p3 = 0, p8 = 18;
                         CORBA::Double p4 = 0, p5 = 0, p6 = 0, p7 = 0;
                         p->GetGuiReqTileGenerationKey(p1, p2, p3, p4, p5, p6, p7, p8);
                         return TileKey{p1, p2, p3, p4, p5, p6, p7, p8};
                       });
}

// There is no separate clear operation on the interface used here; the key is overwritten with its
// resting values. Keep them equal to the starting values in getTileGenerationKey().
bool Regento::clearTileGenerationKey() {
  return m_wiring.call(m_GuiReqTileGenerationKeyCons, "usSetGuiReqTileGenerationKey", [&](auto* p) {
    p->usSetGuiReqTileGenerationKey(0, 0, 0, 0.0, 0.0, 0.0, 0.0, 18);
  });
}

bool Regento::getDisplayUpdateKey(DisplayKey& key) {
  return m_wiring.read(m_GuiReqDisplayUpdateKeyCons, "GetGuiReqDisplayUpdateKey", key, [](auto* p) {
    // The resting state of this key is 0, 3, 0 and not all zeros; clearDisplayUpdateKey() writes
    // the same three values.
    CORBA::ULong a = 0, b = 3, c = 0;
    p->GetGuiReqDisplayUpdateKey(a, b, c);
    return DisplayKey{a, b, c};
  });
}

bool Regento::clearDisplayUpdateKey() {
  return m_wiring.call(m_GuiReqDisplayUpdateKeyCons, "usSetGuiReqDisplayUpdateKey",
                       [&](auto* p) { p->usSetGuiReqDisplayUpdateKey(0, 3, 0); });
}

bool Regento::getPlanListDelKey(uint32_t& plan_list_no) {
  return m_wiring.read(m_GuiReqSynthesisPlanListDelKeyCons, "GetGuiReqSynthesisPlanListDelKey",
                       plan_list_no, [](auto* p) {
                         CORBA::ULong value = 0;
                         p->GetGuiReqSynthesisPlanListDelKey(value);
                         // The cast fixes the lambda's return type to that of plan_list_no,
                         // whatever type CORBA::ULong is on the platform.
                         return static_cast<uint32_t>(value);
                       });
}

bool Regento::clearPlanListDelKey() {
  return m_wiring.call(m_GuiReqSynthesisPlanListDelKeyCons, "usSetGuiReqSynthesisPlanListDelKey",
                       [&](auto* p) { p->usSetGuiReqSynthesisPlanListDelKey(0); });
}

// The arrow, zoom and map change keys share PairKey, whose two words keep the order of the
// operation's arguments. Passing the wrong consumer would therefore not show in the key's type.
bool Regento::getArrowKey(PairKey& key) {
  return m_wiring.read(m_GuiReqArrowKeyCons, "GetGuiReqArrowKey", key, [](auto* p) {
    CORBA::ULong a = 0, b = 0;
    p->GetGuiReqArrowKey(a, b);
    return PairKey{a, b};
  });
}

bool Regento::clearArrowKey() {
  return m_wiring.call(m_GuiReqArrowKeyCons, "usSetGuiReqArrowKey",
                       [&](auto* p) { p->usSetGuiReqArrowKey(0, 0); });
}

bool Regento::getZoomKey(PairKey& key) {
  return m_wiring.read(m_GuiReqZoomKeyCons, "GetGuiReqZoomKey", key, [](auto* p) {
    CORBA::ULong a = 0, b = 0;
    p->GetGuiReqZoomKey(a, b);
    return PairKey{a, b};
  });
}

bool Regento::clearZoomKey() {
  return m_wiring.call(m_GuiReqZoomKeyCons, "usSetGuiReqZoomKey",
                       [&](auto* p) { p->usSetGuiReqZoomKey(0, 0); });
}

bool Regento::getMapChangeKey(PairKey& key) {
  return m_wiring.read(m_GuiReqMapChangeKeyCons, "GetGuiReqMapChangeKey", key, [](auto* p) {
    CORBA::ULong a = 0, b = 0;
    p->GetGuiReqMapChangeKey(a, b);
    return PairKey{a, b};
  });
}

// The kind is forwarded without a check; a refusal by the store shows in result, while the method
// can still return true.
bool Regento::makeShootingPlanList(uint32_t kind, uint16_t& result) {
  return sendWord(
      m_AddDBReqMakeShootingPlanListCons, "usSetAddDBReqMakeShootingPlanList",
      &AdditionalDBReqServ::_objref_AddDBReqMakeShootingPlanList::usSetAddDBReqMakeShootingPlanList,
      kind, result);
}

bool Regento::makeSynthesisPlanList(uint32_t kind, uint16_t& result) {
  return sendWord(
      m_MapDBReqMakeSynthesisPlanListCons, "usSetMapDBReqMakeSynthesisPlanList",
      &MapDataDBReqServ::_objref_MapDBReqMakeSynthesisPlanList::usSetMapDBReqMakeSynthesisPlanList,
      kind, result);
}

// Text does not fit sendWord(), so the call is written out. The string travels as a C string and
// would end at the first null character in it.
bool Regento::registAddData(const std::string& text, uint16_t& result) {
  return m_wiring.call(m_AddDBReqRegistAddDataCons, "usSetAddDBReqRegistAddData",
                       [&](auto* p) { result = p->usSetAddDBReqRegistAddData(text.c_str()); });
}

bool Regento::delSynthesisPlanList(uint32_t plan_list_no, uint16_t& result) {
  return sendWord(
      m_MapDBReqDelSynthesisPlanListCons, "usSetMapDBReqDelSynthesisPlanList",
      &MapDataDBReqServ::_objref_MapDBReqDelSynthesisPlanList::usSetMapDBReqDelSynthesisPlanList,
      plan_list_no, result);
}

// Sends the eight fields in the same order in which getTileGenerationKey() received them, so a key
// read from the console can be passed on unchanged.
bool Regento::makeTile(const TileKey& k, uint16_t& result) {
  return m_wiring.call(m_TileGenerateReqMakeTileCons, "usSetTileGenerateReqMakeTile", [&](auto* p) {
    result = p->usSetTileGenerateReqMakeTile(k.operation, k.robot_kind, k.plan_no, k.north, k.west,
                                             k.south, k.east, k.zoom_level);
  });
}

// This and the next three requests go out on the Vistrel port and differ only in the operation and
// the meaning of their one word.
bool Regento::selectImage(uint32_t map_no, uint16_t& result) {
  return sendWord(m_MapImageReqSelectImageCons, "usSetMapImageReqSelectImage",
                  &VistrelReqServ::_objref_MapImageReqSelectImage::usSetMapImageReqSelectImage,
                  map_no, result);
}

bool Regento::scroll(uint32_t direction, uint16_t& result) {
  return sendWord(m_MapImageReqScrollCons, "usSetMapImageReqScroll",
                  &VistrelReqServ::_objref_MapImageReqScroll::usSetMapImageReqScroll, direction,
                  result);
}

bool Regento::adjZoom(uint32_t direction, uint16_t& result) {
  return sendWord(m_MapImageReqAdjZoomCons, "usSetMapImageReqAdjZoom",
                  &VistrelReqServ::_objref_MapImageReqAdjZoom::usSetMapImageReqAdjZoom, direction,
                  result);
}

bool Regento::adjMapChange(uint32_t map_kind, uint16_t& result) {
  return sendWord(m_MapImageReqAdjMapChangeCons, "usSetMapImageReqAdjMapChange",
                  &VistrelReqServ::_objref_MapImageReqAdjMapChange::usSetMapImageReqAdjMapChange,
                  map_kind, result);
}

// Two arguments are needed here, so sendWord() cannot be used; the bool and result have the same
// roles as there.
bool Regento::crawlerSynthesis(uint32_t source, uint32_t key, uint16_t& result) {
  return m_wiring.call(m_CrawlerViewReqSynthesisCons, "usSetCrawlerViewReqSynthesis",
                       [&](auto* p) { result = p->usSetCrawlerViewReqSynthesis(source, key); });
}

bool Regento::crawlerSlide(uint32_t direction, uint16_t& result) {
  return sendWord(m_CrawlerViewReqSlideCons, "usSetCrawlerViewReqSlide",
                  &CrawlerViewReqServ::_objref_CrawlerViewReqSlide::usSetCrawlerViewReqSlide,
                  direction, result);
}

// A local call on the servant, with no consumer involved. Its return code is dropped: a mode of 9
// would only write the error line, and the console would go on reading the previous mode.
void Regento::publishMode(uint32_t mode) { m_OrchenzaMgrSts.usSetOrchenzaMgrSts(mode); }

// Also local. Besides storing the pair, the servant signals the mailbox change, so the console
// need not wait for its next poll.
void Regento::publishCompletion(uint32_t code, uint32_t detail) {
  m_OrchenzaMgrCompNotice.usSetOrchenzaMgrCompNotice(code, detail);
}

// Sets the mode to 0 and marks the notice empty without signalling: a stored notice of (6, 12)
// becomes (4294967295, 12). Readers must therefore judge by the code, since the old detail is
// still there.
void Regento::resetStatus() {
  m_OrchenzaMgrSts.reset();
  m_OrchenzaMgrCompNotice.reset();
}

}  // namespace regento
}  // namespace fv

extern "C" {
// C linkage keeps the function's name unmangled, so a module loader can look it up as RegentoInit
// in the shared library.
void RegentoInit(RTC::Manager* manager) {
  fv::registerComponent<fv::regento::Regento>(manager, fv::regento::regentoProfile());
}
}
