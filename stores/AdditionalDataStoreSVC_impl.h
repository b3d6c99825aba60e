// The servants of the image-additional-data store's mailboxes.
//
// Each request servant keeps the last values set (its get returns them) and queues the
// request for the store's cycle, which answers it with one notice; it never touches
// the catalogue itself. The notice servant is the shared notice mailbox.
//
// Thread-safety: the operations run on the ORB's dispatch threads; the queue, the
// mailboxes and the plan-list cache they reach guard themselves.
#pragma once

#include <string>

#include "AdditinalDataDBControl.hh"
#include "common/mailbox.h"
#include "stores/additional_data_service.h"
#include "stores/logic/notice_queue.h"
#include "stores/store_frame.h"

using AdditionalDataRequestQueue = fv::stores::RequestQueue<fv::stores::AdditionalDataRequest>;
template <class Skeleton, class Mailbox>
using AdditionalDataRequestServant =
    fv::stores::RequestServant<Skeleton, fv::stores::AdditionalDataRequest, Mailbox>;

class CoordinateDataGetSVC_impl
    : public AdditionalDataRequestServant<POA_AdditionalDBReqServ::CoordinateDataGet,
                                          fv::LockedMailbox<fv::stores::CoordinateRequest>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetCoordinateDataGet(CORBA::ULong Param1, CORBA::ULong Param2,
                                       CORBA::Double Param3, CORBA::Double Param4,
                                       CORBA::Double Param5, CORBA::Double Param6,
                                       CORBA::Double Param7, CORBA::Double Param8) override;
  void GetCoordinateDataGet(CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::Double& Param3,
                            CORBA::Double& Param4, CORBA::Double& Param5, CORBA::Double& Param6,
                            CORBA::Double& Param7, CORBA::Double& Param8) override;
};

class ShootingTimeDateGetSVC_impl
    : public AdditionalDataRequestServant<POA_AdditionalDBReqServ::ShootingTimeDateGet,
                                          fv::LockedMailbox<fv::stores::ShotRequest>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetShootingTimeDateGet(CORBA::ULong Param1, CORBA::ULong Param2,
                                         CORBA::ULong Param3, CORBA::ULong Param4) override;
  void GetShootingTimeDateGet(CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3,
                              CORBA::ULong& Param4) override;
};

class AddDBReqRegistAddDataSVC_impl
    : public AdditionalDataRequestServant<POA_AdditionalDBReqServ::AddDBReqRegistAddData,
                                          fv::LockedMailbox<std::string>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetAddDBReqRegistAddData(const char* text) override;
  void GetAddDBReqRegistAddData(CORBA::String_out text) override;
};

class AddDBReqMakeShootingPlanListSVC_impl
    : public AdditionalDataRequestServant<POA_AdditionalDBReqServ::AddDBReqMakeShootingPlanList,
                                          fv::WordMailbox> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetAddDBReqMakeShootingPlanList(CORBA::ULong listKind) override;
  void GetAddDBReqMakeShootingPlanList(CORBA::ULong& listKind) override;
};

// Reading a list needs no notice: the get answers at once from the lists the store
// made last (an empty array for a kind never made or out of range).
class AddDBReqGetShootingPlanListSVC_impl
    : public virtual POA_AdditionalDBReqServ::AddDBReqGetShootingPlanList {
 public:
  explicit AddDBReqGetShootingPlanListSVC_impl(const fv::stores::PlanListCache& lists)
      : m_lists(lists), m_kind(1) {}
  CORBA::UShort usSetAddDBReqGetShootingPlanList(CORBA::ULong listKind) override;
  void GetAddDBReqGetShootingPlanList(CORBA::ULong& listKind, CORBA::String_out planList) override;

 private:
  const fv::stores::PlanListCache& m_lists;
  fv::WordMailbox m_kind;
};

class AddDBNoticeSVC_impl : public fv::stores::NoticeServant<POA_AdditionalDBStsServ::AddDBNotice> {
 public:
  using NoticeServant::NoticeServant;
  CORBA::UShort usSetAddDBNotice(CORBA::ULong status, CORBA::ULong detail) override;
  void GetAddDBNotice(CORBA::ULong& status, CORBA::ULong& detail) override;
};
