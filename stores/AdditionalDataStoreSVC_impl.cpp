#include "stores/AdditionalDataStoreSVC_impl.h"

using fv::stores::AdditionalDataRequest;
using fv::stores::refuseFullQueue;

CORBA::UShort CoordinateDataGetSVC_impl::usSetCoordinateDataGet(
    CORBA::ULong Param1, CORBA::ULong Param2, CORBA::Double Param3, CORBA::Double Param4,
    CORBA::Double Param5, CORBA::Double Param6, CORBA::Double Param7, CORBA::Double Param8) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kCoordinate;
  r.coordinate = {Param1, Param2, Param3, Param4, Param5, Param6, Param7, Param8};
  if (!m_queue.push(r)) {
    return refuseFullQueue("CoordinateDataGetSVC_impl::usSetCoordinateDataGet()");
  }
  m_last.set(r.coordinate);
  return 0;
}

void CoordinateDataGetSVC_impl::GetCoordinateDataGet(CORBA::ULong& Param1, CORBA::ULong& Param2,
                                                     CORBA::Double& Param3, CORBA::Double& Param4,
                                                     CORBA::Double& Param5, CORBA::Double& Param6,
                                                     CORBA::Double& Param7, CORBA::Double& Param8) {
  const fv::stores::CoordinateRequest c = m_last.get();
  Param1 = c.robot_kind;
  Param2 = c.plan_no;
  Param3 = c.nw_latitude;
  Param4 = c.nw_longitude;
  Param5 = c.se_latitude;
  Param6 = c.se_longitude;
  Param7 = c.altitude_min;
  Param8 = c.altitude_max;
}

CORBA::UShort ShootingTimeDateGetSVC_impl::usSetShootingTimeDateGet(CORBA::ULong Param1,
                                                                    CORBA::ULong Param2,
                                                                    CORBA::ULong Param3,
                                                                    CORBA::ULong Param4) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kShot;
  r.shot = {Param1, Param2, Param3, Param4};
  if (!m_queue.push(r))
    return refuseFullQueue("ShootingTimeDateGetSVC_impl::usSetShootingTimeDateGet()");
  m_last.set(r.shot);
  return 0;
}

void ShootingTimeDateGetSVC_impl::GetShootingTimeDateGet(CORBA::ULong& Param1, CORBA::ULong& Param2,
                                                         CORBA::ULong& Param3,
                                                         CORBA::ULong& Param4) {
  const fv::stores::ShotRequest s = m_last.get();
  Param1 = s.robot_kind;
  Param2 = s.shot_key;
  Param3 = s.step;
  Param4 = s.count;
}

CORBA::UShort AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData(const char* text) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kRegister;
  r.text = text != nullptr ? text : "";
  if (!m_queue.push(r)) {
    return refuseFullQueue("AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData()");
  }
  m_last.set(r.text);
  return 0;
}

void AddDBReqRegistAddDataSVC_impl::GetAddDBReqRegistAddData(CORBA::String_out text) {
  text = CORBA::string_dup(m_last.get().c_str());
}

CORBA::UShort AddDBReqMakeShootingPlanListSVC_impl::usSetAddDBReqMakeShootingPlanList(
    CORBA::ULong listKind) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kMakePlanList;
  r.list_kind = listKind;
  if (!m_queue.push(r)) {
    return refuseFullQueue(
        "AddDBReqMakeShootingPlanListSVC_impl::usSetAddDBReqMakeShootingPlanList()");
  }
  m_last.set(listKind);
  return 0;
}

void AddDBReqMakeShootingPlanListSVC_impl::GetAddDBReqMakeShootingPlanList(CORBA::ULong& listKind) {
  listKind = m_last.get();
}

CORBA::UShort AddDBReqGetShootingPlanListSVC_impl::usSetAddDBReqGetShootingPlanList(
    CORBA::ULong listKind) {
  m_kind.set(listKind);
  return 0;
}

void AddDBReqGetShootingPlanListSVC_impl::GetAddDBReqGetShootingPlanList(
    CORBA::ULong& listKind, CORBA::String_out planList) {
  listKind = m_kind.get();
  planList = CORBA::string_dup(m_lists.get(listKind).c_str());
}

CORBA::UShort AddDBNoticeSVC_impl::usSetAddDBNotice(CORBA::ULong status, CORBA::ULong detail) {
  m_box.set(fv::NoticePair{status, detail});
  return 0;
}

void AddDBNoticeSVC_impl::GetAddDBNotice(CORBA::ULong& status, CORBA::ULong& detail) {
  const fv::NoticePair n = m_box.get();
  status = n.first;
  detail = n.second;
}
