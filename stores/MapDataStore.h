// MapDataStore: the map-data store as a component.
//
// The servants queue the requests; each cycle posts the next queued notice once the
// shared mailbox is empty, serves at most one request (its one text goes out right
// before its notice is posted) and posts again if it can. The maps live in the SQLite
// file set by the "database" parameter (stores/store_settings.h).
//
// The two out-ports carry RTC::TimedString, one text per item, as the map-image
// component's in-ports "inMapAdditinalDataInfo" and "inMapAdditinalData" read them.
//
// Thread-safety: as AdditionalDataStore.
#pragma once

#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>

#include "stores/MapDataStoreSVC_impl.h"
#include "stores/map_catalogue.h"
#include "stores/map_data_service.h"
#include "stores/sqlite_db.h"

class MapDataStore : public RTC::DataFlowComponentBase, public fv::stores::MapDataOutputs {
 public:
  explicit MapDataStore(RTC::Manager* manager);
  ~MapDataStore() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // MapDataOutputs
  bool writeMapInfo(const std::string& text) override;
  bool writeTileRecord(const std::string& text) override;

  // For in-process tests.
  MapDBReqRegistAddDataSVC_impl& registerServant() { return m_MapDBReqRegistAddData; }
  MapDBReqGetAddDataInfoSVC_impl& infoServant() { return m_MapDBReqGetAddDataInfo; }
  MapDBReqGetAddDataSVC_impl& tileServant() { return m_MapDBReqGetAddData; }
  MapDBReqMakeSynthesisPlanListSVC_impl& makePlanListServant() {
    return m_MapDBReqMakeSynthesisPlanList;
  }
  MapDBReqGetSynthesisPlanListSVC_impl& getPlanListServant() {
    return m_MapDBReqGetSynthesisPlanList;
  }
  MapDBReqDelSynthesisPlanListSVC_impl& deletePlanServant() {
    return m_MapDBReqDelSynthesisPlanList;
  }
  MapDataDBNoticeSVC_impl& noticeServant() { return m_MapDataDBNotice; }
  RTC::OutPort<RTC::TimedString>& infoPort() { return m_outMapAdditinalDataInfoOut; }
  RTC::OutPort<RTC::TimedString>& tilePort() { return m_outMapAdditinalDataOut; }

 private:
  RTC::TimedString m_outMapAdditinalDataInfo;
  RTC::OutPort<RTC::TimedString> m_outMapAdditinalDataInfoOut;
  RTC::TimedString m_outMapAdditinalData;
  RTC::OutPort<RTC::TimedString> m_outMapAdditinalDataOut;

  RTC::CorbaPort m_MapDataDBReqServPort;
  RTC::CorbaPort m_MapDataDBStsServPort;

  MapDataRequestQueue m_requests;
  fv::stores::SharedNoticeMailbox m_notices;
  fv::stores::SynthesisPlanListText m_planList;

  MapDBReqRegistAddDataSVC_impl m_MapDBReqRegistAddData;
  MapDBReqGetAddDataInfoSVC_impl m_MapDBReqGetAddDataInfo;
  MapDBReqGetAddDataSVC_impl m_MapDBReqGetAddData;
  MapDBReqMakeSynthesisPlanListSVC_impl m_MapDBReqMakeSynthesisPlanList;
  MapDBReqGetSynthesisPlanListSVC_impl m_MapDBReqGetSynthesisPlanList;
  MapDBReqDelSynthesisPlanListSVC_impl m_MapDBReqDelSynthesisPlanList;
  MapDataDBNoticeSVC_impl m_MapDataDBNotice;

  std::string m_database;
  fv::stores::Database m_db;
  std::unique_ptr<fv::stores::MapCatalogue> m_catalogue;
  std::unique_ptr<fv::stores::MapDataService> m_service;
};

const char* const* mapDataStoreProfile();

extern "C" {
void MapDataStoreInit(RTC::Manager* manager);
}
