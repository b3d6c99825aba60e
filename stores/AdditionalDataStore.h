// AdditionalDataStore: the image-additional-data store as a component.
//
// The servants queue the requests; each cycle posts the next queued notice once the
// shared mailbox is empty, serves at most one request (its texts go out on the data
// port right before its notice is posted) and posts again if it can. The catalogue
// lives in the SQLite file set by the "database" parameter (stores/store_settings.h).
//
// Thread-safety: the callbacks run on the execution thread, which alone touches the
// database and the data ports; the servants run on the ORB's dispatch threads and
// reach only the queue, the notice mailbox and the plan-list cache.
#pragma once

#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>
#include <vector>

#include "stores/AdditionalDataStoreSVC_impl.h"
#include "stores/additional_data_service.h"
#include "stores/photo_catalogue.h"
#include "stores/sqlite_db.h"

class AdditionalDataStore : public RTC::DataFlowComponentBase,
                            public fv::stores::AdditionalDataOutputs {
 public:
  explicit AdditionalDataStore(RTC::Manager* manager);
  ~AdditionalDataStore() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // AdditionalDataOutputs
  bool writeCoordinateRecords(const std::vector<std::string>& texts) override;
  bool writeShotRecords(const std::vector<std::string>& texts) override;

  // For in-process tests: the servants and ports as peers see them.
  CoordinateDataGetSVC_impl& coordinateServant() { return m_CoordinateDataGet; }
  ShootingTimeDateGetSVC_impl& shotServant() { return m_ShootingTimeDateGet; }
  AddDBReqRegistAddDataSVC_impl& registerServant() { return m_AddDBReqRegistAddData; }
  AddDBReqMakeShootingPlanListSVC_impl& makePlanListServant() {
    return m_AddDBReqMakeShootingPlanList;
  }
  AddDBReqGetShootingPlanListSVC_impl& getPlanListServant() {
    return m_AddDBReqGetShootingPlanList;
  }
  AddDBNoticeSVC_impl& noticeServant() { return m_AddDBNotice; }
  RTC::OutPort<RTC::TimedStringSeq>& coordPort() { return m_outCoordAdditinalDataOut; }
  RTC::OutPort<RTC::TimedStringSeq>& shotPort() { return m_outAdditinalDataOut; }

 private:
  RTC::TimedStringSeq m_outCoordAdditinalData;
  RTC::OutPort<RTC::TimedStringSeq> m_outCoordAdditinalDataOut;
  RTC::TimedStringSeq m_outAdditinalData;
  RTC::OutPort<RTC::TimedStringSeq> m_outAdditinalDataOut;

  RTC::CorbaPort m_AdditionalDBReqServPort;
  RTC::CorbaPort m_AdditionalDBStsServPort;

  AdditionalDataRequestQueue m_requests;
  fv::stores::SharedNoticeMailbox m_notices;
  fv::stores::PlanListCache m_planLists;

  CoordinateDataGetSVC_impl m_CoordinateDataGet;
  ShootingTimeDateGetSVC_impl m_ShootingTimeDateGet;
  AddDBReqRegistAddDataSVC_impl m_AddDBReqRegistAddData;
  AddDBReqMakeShootingPlanListSVC_impl m_AddDBReqMakeShootingPlanList;
  AddDBReqGetShootingPlanListSVC_impl m_AddDBReqGetShootingPlanList;
  AddDBNoticeSVC_impl m_AddDBNotice;

  std::string m_database;
  std::string m_importOnFirstStart;
  fv::stores::Database m_db;
  std::unique_ptr<fv::stores::PhotoCatalogue> m_catalogue;
  std::unique_ptr<fv::stores::AdditionalDataService> m_service;
};

const char* const* additionalDataStoreProfile();

extern "C" {
void AdditionalDataStoreInit(RTC::Manager* manager);
}
