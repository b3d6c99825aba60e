// MapDataStore: the map-data store as a component.
//
// The frame (stores/store_frame.h) serves one queued request per cycle; this class
// adds the store's ports and servants and its service over the map catalogue. Each
// request's one text goes out right before its notice is posted.
//
// The two out-ports carry RTC::TimedString, one text per item, as the map-image
// component's in-ports "inMapAdditinalDataInfo" and "inMapAdditinalData" read them.
//
// Thread-safety: as the frame; the servants reach only the queue, the notice mailbox
// and the plan-list text.
#pragma once

#include <rtm/CorbaPort.h>
#include <rtm/DataTypes.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>

#include "stores/MapDataStoreSVC_impl.h"
#include "stores/logic/map_catalogue.h"
#include "stores/map_data_service.h"
#include "stores/store_frame.h"

class MapDataStore
    : public fv::stores::StoreFrame<fv::stores::MapDataRequest, fv::stores::MapCatalogue,
                                    fv::stores::MapDataService>,
      public fv::stores::MapDataOutputs {
 public:
  explicit MapDataStore(RTC::Manager* manager);
  ~MapDataStore() override;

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
  void addStorePorts() override;
  std::unique_ptr<fv::stores::MapDataService> makeService(
      fv::stores::MapCatalogue& catalogue) override;
  fv::stores::Status loadLists(fv::stores::MapDataService& service) override;

  RTC::TimedString m_outMapAdditinalDataInfo;
  RTC::OutPort<RTC::TimedString> m_outMapAdditinalDataInfoOut;
  RTC::TimedString m_outMapAdditinalData;
  RTC::OutPort<RTC::TimedString> m_outMapAdditinalDataOut;

  RTC::CorbaPort m_MapDataDBReqServPort;
  RTC::CorbaPort m_MapDataDBStsServPort;

  fv::stores::SynthesisPlanListText m_planList;

  MapDBReqRegistAddDataSVC_impl m_MapDBReqRegistAddData;
  MapDBReqGetAddDataInfoSVC_impl m_MapDBReqGetAddDataInfo;
  MapDBReqGetAddDataSVC_impl m_MapDBReqGetAddData;
  MapDBReqMakeSynthesisPlanListSVC_impl m_MapDBReqMakeSynthesisPlanList;
  MapDBReqGetSynthesisPlanListSVC_impl m_MapDBReqGetSynthesisPlanList;
  MapDBReqDelSynthesisPlanListSVC_impl m_MapDBReqDelSynthesisPlanList;
  MapDataDBNoticeSVC_impl m_MapDataDBNotice;
};

const char* const* mapDataStoreProfile();

extern "C" {
void MapDataStoreInit(RTC::Manager* manager);
}
