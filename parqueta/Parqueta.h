// Parqueta: the tile-generation component, wired to the middleware.
//
// The decisions (event polling, the transition table, the handlers) live in
// parqueta/logic; this class owns the ports, the two mailbox servants and the four
// guarded consumers (wired from one table), and gives the cycle its narrow view of them.
//
// Thread-safety: the callbacks and every TileGenerationPorts member run on the
// execution thread; the servants are also called on the ORB's dispatch threads and
// guard their own values.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>

#include <memory>
#include <string>
#include <vector>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "common/consumer_wiring.h"
#include "common/standard_error_log.h"
#include "common/store_notices.h"
#include "parqueta/TileGenerateSVC_impl.h"
#include "parqueta/logic/tile_generation_cycle.h"
#include "parqueta/logic/tile_generation_params.h"
#include "parqueta/logic/tile_generation_ports.h"

namespace fv {
namespace parqueta {

class Parqueta : public RTC::DataFlowComponentBase, public TileGenerationPorts {
 public:
  explicit Parqueta(RTC::Manager* manager);
  ~Parqueta() override;

  // onFinalize, onActivated and onAborting keep the middleware's defaults: they return
  // RTC_OK and do nothing else.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // TileGenerationPorts
  bool getAddDBNotice(uint32_t& status, uint32_t& detail) override {
    return fv::getAddDBNotice(m_wiring, m_AddDBNoticeCons, status, detail);
  }
  bool getMapDataDBNotice(uint32_t& status, uint32_t& detail) override {
    return fv::getMapDataDBNotice(m_wiring, m_MapDataDBNoticeCons, status, detail);
  }
  bool setAddDBNotice(uint32_t status, uint32_t detail) override {
    return fv::setAddDBNotice(m_wiring, m_AddDBNoticeCons, status, detail);
  }
  bool setMapDataDBNotice(uint32_t status, uint32_t detail) override {
    return fv::setMapDataDBNotice(m_wiring, m_MapDataDBNoticeCons, status, detail);
  }
  bool coordinateDataGet(uint32_t p1, uint32_t p2, double p3, double p4, double p5, double p6,
                         double band_min, double band_max, uint16_t& result) override;
  bool mapDBReqRegistAddData(const std::string& path, uint16_t& result) override;
  TileRequest getRequest() override;
  void setNotice(uint32_t p1, uint32_t p2) override;
  void resetMailboxes() override;
  void clearRequest(const TileRequest& served) override;
  bool coordDataIsNew() override;
  std::vector<std::string> readCoordData() override;
  void discardCoordData() override;
  bool isPeriodicCycle() const override { return RTC::DataFlowComponentBase::isPeriodicCycle(); }

  // For in-process tests: the servants and consumers as peers see them.
  TileGenerateReqMakeTileSVC_impl& requestServant() { return m_TileGenerateReqMakeTile; }
  TileGenerateNoticeSVC_impl& noticeServant() { return m_TileGenerateNotice; }
  RTC::InPort<RTC::TimedStringSeq>& coordDataPort() { return m_inCoordAdditinalDataIn; }
  RTC::CorbaConsumer<AdditionalDBReqServ::CoordinateDataGet>& coordinateDataGetConsumer() {
    return m_CoordinateDataGetCons;
  }
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& addDBNoticeConsumer() {
    return m_AddDBNoticeCons;
  }
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqRegistAddData>& mapDBReqRegistAddDataConsumer() {
    return m_MapDBReqRegistAddDataCons;
  }
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& mapDataDBNoticeConsumer() {
    return m_MapDataDBNoticeCons;
  }
  const TileGenerationCycle& cycle() const { return *m_cycle; }
  const TileGenerationParams& params() const { return m_params; }

 private:
  RTC::TimedStringSeq m_inCoordAdditinalData;
  RTC::InPort<RTC::TimedStringSeq> m_inCoordAdditinalDataIn;

  RTC::CorbaPort m_TileGenerateReqServPort;
  RTC::CorbaPort m_TileGenerateStsServPort;
  RTC::CorbaPort m_AdditionalDBReqServPort;
  RTC::CorbaPort m_AdditionalDBStsServPort;
  RTC::CorbaPort m_MapDataDBReqServPort;
  RTC::CorbaPort m_MapDataDBStsServPort;

  TileGenerateReqMakeTileSVC_impl m_TileGenerateReqMakeTile;
  TileGenerateNoticeSVC_impl m_TileGenerateNotice;

  RTC::CorbaConsumer<AdditionalDBReqServ::CoordinateDataGet> m_CoordinateDataGetCons;
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice> m_AddDBNoticeCons;
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqRegistAddData> m_MapDBReqRegistAddDataCons;
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice> m_MapDataDBNoticeCons;
  fv::ConsumerWiring m_wiring;  // after the ports and consumers it points to

  TileGenerationParams m_params;
  std::unique_ptr<TileGenerationCycle> m_cycle;
  // OpenCV's warnings go to the log while the component lives.
  std::unique_ptr<fv::StandardErrorToLog> m_standardErrorToLog;
};

// The wait limits of the cycle from the program's configuration
// ("parqueta.image_data_wait_ms", "parqueta.registration_wait_ms").
WaitLimits waitLimitsFrom(const coil::Properties& config);
// "parqueta.min_free_disk_mb" in bytes (kDefaultMinFreeDiskMb when absent; an
// unreadable value has its "[error]" line and the default).
uint64_t diskFloorFrom(const coil::Properties& config);

// The component profile as a key/value array ended by an empty key.
const char* const* parquetaProfile();

}  // namespace parqueta
}  // namespace fv

extern "C" {
void ParquetaInit(RTC::Manager* manager);
}
