/*
 * Joins the tile-generation cycle to the middleware. Initialisation registers the two mailbox
 * servants and the four store consumers, binds the parameters, and hands the cycle its limits
 * before resetting it. From then on each execution runs one step of the cycle, which reaches back
 * through the port methods here to take a request, query the stores, read coordinate data and post
 * the notice. No decision about a job is taken here.
 */
#include "parqueta/Parqueta.h"

#include <coil/stringutil.h>

#include <string>
#include <vector>

#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/in_port_reading.h"
#include "common/log.h"
#include "common/standard_error_log.h"
#include "common/wait_limit.h"
#include "contract/additional_data_store_contract.h"
#include "contract/map_data_store_contract.h"
#include "contract/parqueta_contract.h"

namespace fv {
namespace parqueta {

namespace {

// The description says, in the operators' language: "obtains the image-additional data
// from the image-additional-data store and makes tile images".
const fv::ProfileHead kProfileHead{
    "Parqueta", "画像付加データDBから画像付加データを取得し、タイル画像を作成する", "0.5"};

}  // namespace

WaitLimits waitLimitsFrom(const coil::Properties& config) {
  WaitLimits limits;
  fv::readWaitLimit(config, "parqueta.image_data_wait_ms", limits.image_data);
  fv::readWaitLimit(config, "parqueta.registration_wait_ms", limits.registration);
  return limits;
}

// Reads the floor in megabytes and returns bytes: 1024 becomes 1024 * 1048576 = 1073741824.
uint64_t diskFloorFrom(const coil::Properties& config) {
  constexpr char kKey[] = "parqueta.min_free_disk_mb";
  unsigned long mb = kDefaultMinFreeDiskMb;
  if (config.hasKey(kKey) && !coil::stringTo(config.getProperty(kKey), mb)) {
    fv::log() << "[error]" << kKey
              << " is not a whole number of MB = " << fv::callerText(config.getProperty(kKey))
              << ", " << kDefaultMinFreeDiskMb << " is used" << std::endl;
    // Set again so that the default holds whatever the failed conversion left in mb.
    mb = kDefaultMinFreeDiskMb;
  }
  // Widened before multiplying: where unsigned long has 32 bits, 4096 MB would otherwise wrap to
  // 0.
  return static_cast<uint64_t>(mb) * 1048576;
}

const char* const* parquetaProfile() {
  // Static, so the returned pointer stays valid after the call; the profile is built once, on the
  // first call.
  static const fv::ComponentProfile profile(kProfileHead, kTileParamNames);
  return profile.data();
}

// The wiring table keeps addresses of ports and consumers, and the cycle is given this object and
// m_params. Members are built in the header's declaration order, so m_params exists before m_cycle
// and is destroyed after it.
Parqueta::Parqueta(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_inCoordAdditinalDataIn("inCoordAdditinalData", m_inCoordAdditinalData),
      m_TileGenerateReqServPort(fv::contract::kTileGenerateReqServ),
      m_TileGenerateStsServPort(fv::contract::kTileGenerateStsServ),
      m_AdditionalDBReqServPort(fv::contract::kAdditionalDBReqServ),
      m_AdditionalDBStsServPort(fv::contract::kAdditionalDBStsServ),
      m_MapDataDBReqServPort(fv::contract::kMapDataDBReqServ),
      m_MapDataDBStsServPort(fv::contract::kMapDataDBStsServ),
      m_wiring({
          {&m_AdditionalDBReqServPort, &fv::contract::kCoordinateDataGet, &m_CoordinateDataGetCons},
          {&m_AdditionalDBStsServPort, &fv::contract::kAddDBNotice, &m_AddDBNoticeCons},
          {&m_MapDataDBReqServPort, &fv::contract::kMapDBReqRegistAddData,
           &m_MapDBReqRegistAddDataCons},
          {&m_MapDataDBStsServPort, &fv::contract::kMapDataDBNotice, &m_MapDataDBNoticeCons},
      }),
      m_cycle(new TileGenerationCycle(*this, m_params)) {}

Parqueta::~Parqueta() = default;

RTC::ReturnCode_t Parqueta::onInitialize() {
  // onInitialize cannot fail, so "Component create failed." is never due while std::cerr
  // is turned to the log (and a component deleted puts it back).
  m_standardErrorToLog.reset(new fv::StandardErrorToLog());

  addInPort("inCoordAdditinalData", m_inCoordAdditinalDataIn);

  fv::contract::provide(m_TileGenerateReqServPort, fv::contract::kTileGenerateReqMakeTile,
                        m_TileGenerateReqMakeTile);
  fv::contract::provide(m_TileGenerateStsServPort, fv::contract::kTileGenerateNotice,
                        m_TileGenerateNotice);
  // Registers the consumers from the constructor's table, before the ports are added to the
  // component below.
  m_wiring.registerOnPorts();

  addPort(m_TileGenerateReqServPort);
  addPort(m_TileGenerateStsServPort);
  addPort(m_AdditionalDBReqServPort);
  addPort(m_AdditionalDBStsServPort);
  addPort(m_MapDataDBReqServPort);
  addPort(m_MapDataDBStsServPort);

  // The lambda is generic because the bound members may differ in type; each is bound by
  // reference, so m_params receives the configured values.
  bindTileParams(m_params, [this](const char* name, auto& member, const char* def) {
    bindParameter(name, member, def);
  });

  // Components made without a manager (in-process tests) take the keys from their
  // profile.
  const coil::Properties& config = getManager() ? getManager()->getConfig() : getProperties();
  m_cycle->setWaitLimits(waitLimitsFrom(config));
  const uint64_t floor = diskFloorFrom(config);
  m_cycle->setDiskFloor(floor);
  // Logs the value in force, converted back to megabytes, so a fallback to the default shows too.
  fv::log() << "[debug]parqueta.min_free_disk_mb = " << floor / 1048576 << std::endl;

  m_cycle->reset();
  return RTC::RTC_OK;
}

// onActivated does nothing, so this reset, like the one in onInitialize, sets the state the next
// activation starts from.
RTC::ReturnCode_t Parqueta::onDeactivated(RTC::UniqueId) {
  m_cycle->reset();
  m_cycle->closeWindows();
  return RTC::RTC_OK;
}

// A false result becomes RTC_ERROR, on which the execution context moves the component from active
// to its error state.
RTC::ReturnCode_t Parqueta::onExecute(RTC::UniqueId) {
  return m_cycle->execute() ? RTC::RTC_OK : RTC::RTC_ERROR;
}

// --- the cycle's view of the outside world -------------------------------------------

bool Parqueta::coordinateDataGet(uint32_t p1, uint32_t p2, double p3, double p4, double p5,
                                 double p6, double band_min, double band_max, uint16_t& result) {
  // The returned bool tells of the call itself, while result carries the store's answer. Since
  // only the lambda assigns result, it keeps the caller's value if the lambda does not run.
  return m_wiring.call(m_CoordinateDataGetCons, "usSetCoordinateDataGet", [&](auto* p) {
    result = p->usSetCoordinateDataGet(p1, p2, p3, p4, p5, p6, band_min, band_max);
  });
}

bool Parqueta::mapDBReqRegistAddData(const std::string& path, uint16_t& result) {
  return m_wiring.call(m_MapDBReqRegistAddDataCons, "usSetMapDBReqRegistAddData",
                       [&](auto* p) { result = p->usSetMapDBReqRegistAddData(path.c_str()); });
}

TileRequest Parqueta::getRequest() { return m_TileGenerateReqMakeTile.request(); }

void Parqueta::setNotice(uint32_t p1, uint32_t p2) {
  m_TileGenerateNotice.usSetTileGenerateNotice(p1, p2);
}

void Parqueta::resetMailboxes() {
  m_TileGenerateReqMakeTile.reset();
  m_TileGenerateNotice.reset();
}

// The reset depends on the served request still being held, so a newer one that a client has put
// in from an ORB thread meanwhile is not lost.
void Parqueta::clearRequest(const TileRequest& served) {
  m_TileGenerateReqMakeTile.resetIfHolding(served);
}

bool Parqueta::coordDataIsNew() { return m_inCoordAdditinalDataIn.isNew(); }

// The port fills m_inCoordAdditinalData, the buffer bound to it in the constructor. An empty
// vector can mean a failed read as well as an empty sequence.
std::vector<std::string> Parqueta::readCoordData() {
  if (!fv::readNewest(m_inCoordAdditinalDataIn)) return {};
  return fv::stringsOf(m_inCoordAdditinalData);
}

void Parqueta::discardCoordData() { fv::discardUnread(m_inCoordAdditinalDataIn); }

}  // namespace parqueta
}  // namespace fv

extern "C" {
// C linkage keeps the name unmangled, so a manager loading the module can find it by name.
void ParquetaInit(RTC::Manager* manager) {
  fv::registerComponent<fv::parqueta::Parqueta>(manager, fv::parqueta::parquetaProfile());
}
}
