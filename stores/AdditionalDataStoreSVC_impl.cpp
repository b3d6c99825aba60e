#include "stores/AdditionalDataStoreSVC_impl.h"

using fv::stores::AdditionalDataRequest;

CORBA::UShort CoordinateDataGetSVC_impl::usSetCoordinateDataGet(
    CORBA::ULong Param1, CORBA::ULong Param2, CORBA::Double Param3, CORBA::Double Param4,
    CORBA::Double Param5, CORBA::Double Param6, CORBA::Double Param7, CORBA::Double Param8) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kCoordinate;
  // Filled by position, so the order must follow the fields of CoordinateRequest as the get below
  // names them. Six neighbours are doubles, and a swap would compile unnoticed.
  r.coordinate = {Param1, Param2, Param3, Param4, Param5, Param6, Param7, Param8};
  return m_mailbox.queue(r, r.coordinate, "CoordinateDataGetSVC_impl::usSetCoordinateDataGet()");
}

void CoordinateDataGetSVC_impl::GetCoordinateDataGet(CORBA::ULong& Param1, CORBA::ULong& Param2,
                                                     CORBA::Double& Param3, CORBA::Double& Param4,
                                                     CORBA::Double& Param5, CORBA::Double& Param6,
                                                     CORBA::Double& Param7, CORBA::Double& Param8) {
  // One copy is taken so that all eight values come from the same set; calling last() for each
  // field could mix two callers' requests.
  const fv::stores::CoordinateRequest c = m_mailbox.last();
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
  // Positional as well: a set of (1, 40, 2, 5) must read back as robot_kind 1, shot_key 40, step 2
  // and count 5.
  r.shot = {Param1, Param2, Param3, Param4};
  return m_mailbox.queue(r, r.shot, "ShootingTimeDateGetSVC_impl::usSetShootingTimeDateGet()");
}

void ShootingTimeDateGetSVC_impl::GetShootingTimeDateGet(CORBA::ULong& Param1, CORBA::ULong& Param2,
                                                         CORBA::ULong& Param3,
                                                         CORBA::ULong& Param4) {
  const fv::stores::ShotRequest s = m_mailbox.last();
  Param1 = s.robot_kind;
  Param2 = s.shot_key;
  Param3 = s.step;
  Param4 = s.count;
}

CORBA::UShort AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData(const char* text) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kRegister;
  return queueText(r, &AdditionalDataRequest::text, text,
                   "AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData()");
}

void AddDBReqRegistAddDataSVC_impl::GetAddDBReqRegistAddData(CORBA::String_out text) {
  // The caller takes ownership of the out string, so it needs its own CORBA copy.
  text = CORBA::string_dup(m_mailbox.last().c_str());
}

CORBA::UShort AddDBReqMakeShootingPlanListSVC_impl::usSetAddDBReqMakeShootingPlanList(
    CORBA::ULong listKind) {
  AdditionalDataRequest r;
  r.kind = AdditionalDataRequest::Kind::kMakePlanList;
  return queueWord(r, &AdditionalDataRequest::list_kind, listKind,
                   "AddDBReqMakeShootingPlanListSVC_impl::usSetAddDBReqMakeShootingPlanList()");
}

void AddDBReqMakeShootingPlanListSVC_impl::GetAddDBReqMakeShootingPlanList(CORBA::ULong& listKind) {
  listKind = m_mailbox.last();
}

CORBA::UShort AddDBReqGetShootingPlanListSVC_impl::usSetAddDBReqGetShootingPlanList(
    CORBA::ULong listKind) {
  // Only selects the list for the next get and cannot fail. The selection starts at 1, so a get
  // without a set answers for kind 1.
  m_kind.set(listKind);
  return 0;
}

void AddDBReqGetShootingPlanListSVC_impl::GetAddDBReqGetShootingPlanList(
    CORBA::ULong& listKind, CORBA::String_out planList) {
  // The kind is read once and used for both results, so the number and the list agree even if
  // another set arrives in between. Callers share one selection; the returned kind tells them
  // whose list they got.
  listKind = m_kind.get();
  planList = CORBA::string_dup(fv::stores::planListOf(m_lists, listKind).c_str());
}

CORBA::UShort AddDBNoticeSVC_impl::usSetAddDBNotice(CORBA::ULong status, CORBA::ULong detail) {
  // The box is the one the store's service is given for its notices, so a set made by a peer lands
  // in the same place.
  return fv::stores::setNotice(m_box, status, detail);
}

void AddDBNoticeSVC_impl::GetAddDBNotice(CORBA::ULong& status, CORBA::ULong& detail) {
  fv::stores::getNotice(m_box, status, detail);
}
