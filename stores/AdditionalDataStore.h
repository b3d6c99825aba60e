// AdditionalDataStore: the image-additional-data store as a component.
//
// The frame (stores/store_frame.h) serves one queued request per cycle; this class
// adds the store's ports and servants, its service over the photograph catalogue, and
// the registration of the "import_on_first_start" folders when the database is new
// (resumed at the next start when a start was stopped before it had registered them all).
// Each request's texts go out on its data port right before its notice is posted.
//
// Thread-safety: as the frame; the servants reach only the queue, the notice mailbox
// and the plan-list cache.
#pragma once

#include <rtm/CorbaPort.h>
#include <rtm/DataTypes.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>
#include <vector>

#include "stores/AdditionalDataStoreSVC_impl.h"
#include "stores/additional_data_service.h"
#include "stores/logic/photo_catalogue.h"
#include "stores/store_frame.h"

class AdditionalDataStore
    : public fv::stores::StoreFrame<fv::stores::AdditionalDataRequest, fv::stores::PhotoCatalogue,
                                    fv::stores::AdditionalDataService>,
      public fv::stores::AdditionalDataOutputs {
 public:
  explicit AdditionalDataStore(RTC::Manager* manager);
  ~AdditionalDataStore() override;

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
  void addStorePorts() override;
  void bindStoreParameters() override;
  std::unique_ptr<fv::stores::AdditionalDataService> makeService(
      fv::stores::PhotoCatalogue& catalogue) override;
  fv::stores::Status loadLists(fv::stores::AdditionalDataService& service) override;
  void onDatabaseOpened(fv::stores::PhotoCatalogue& catalogue, bool created) override;
  void onStoreDeactivated(fv::stores::AdditionalDataService& service) override;

  RTC::TimedStringSeq m_outCoordAdditinalData;
  RTC::OutPort<RTC::TimedStringSeq> m_outCoordAdditinalDataOut;
  RTC::TimedStringSeq m_outAdditinalData;
  RTC::OutPort<RTC::TimedStringSeq> m_outAdditinalDataOut;

  RTC::CorbaPort m_AdditionalDBReqServPort;
  RTC::CorbaPort m_AdditionalDBStsServPort;

  fv::stores::PlanListCache m_planLists;

  CoordinateDataGetSVC_impl m_CoordinateDataGet;
  ShootingTimeDateGetSVC_impl m_ShootingTimeDateGet;
  AddDBReqRegistAddDataSVC_impl m_AddDBReqRegistAddData;
  AddDBReqMakeShootingPlanListSVC_impl m_AddDBReqMakeShootingPlanList;
  AddDBReqGetShootingPlanListSVC_impl m_AddDBReqGetShootingPlanList;
  AddDBNoticeSVC_impl m_AddDBNotice;

  std::string m_importOnFirstStart;
};

const char* const* additionalDataStoreProfile();

extern "C" {
void AdditionalDataStoreInit(RTC::Manager* manager);
}
