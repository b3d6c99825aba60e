#include "stores/MapDataStoreSVC_impl.h"

using fv::stores::MapDataRequest;

CORBA::UShort MapDBReqRegistAddDataSVC_impl::usSetMapDBReqRegistAddData(const char* path) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kRegister;
  return queueText(r, &MapDataRequest::path, path,
                   "MapDBReqRegistAddDataSVC_impl::usSetMapDBReqRegistAddData()");
}

// The receiver of a CORBA out string frees it, so it must get its own string_dup copy and not a
// pointer into the mailbox's text.
void MapDBReqRegistAddDataSVC_impl::GetMapDBReqRegistAddData(CORBA::String_out path) {
  path = CORBA::string_dup(m_mailbox.last().c_str());
}

CORBA::UShort MapDBReqGetAddDataInfoSVC_impl::usSetMapDBReqGetAddDataInfo(CORBA::ULong mapNo,
                                                                          CORBA::ULong zoomLevel) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kInfo;
  r.map_no = mapNo;
  r.zoom_level = zoomLevel;
  return m_mailbox.queue(r, MapZoom{mapNo, zoomLevel},
                         "MapDBReqGetAddDataInfoSVC_impl::usSetMapDBReqGetAddDataInfo()");
}

void MapDBReqGetAddDataInfoSVC_impl::GetMapDBReqGetAddDataInfo(CORBA::ULong& mapNo,
                                                               CORBA::ULong& zoomLevel) {
  // Both values are taken in one read; two separate reads could mix the map of one set call with
  // the zoom level of another.
  const MapZoom v = m_mailbox.last();
  mapNo = v.map_no;
  zoomLevel = v.zoom_level;
}

// The numbers are queued as given, with no range check here. For example, (3, 18, 5, 7) becomes a
// kTile request with those four fields and a MapTile holding the same four for the get.
CORBA::UShort MapDBReqGetAddDataSVC_impl::usSetMapDBReqGetAddData(CORBA::ULong mapNo,
                                                                  CORBA::ULong zoomLevel,
                                                                  CORBA::ULong tileX,
                                                                  CORBA::ULong tileY) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kTile;
  r.map_no = mapNo;
  r.zoom_level = zoomLevel;
  r.tile_x = tileX;
  r.tile_y = tileY;
  return m_mailbox.queue(r, MapTile{mapNo, zoomLevel, tileX, tileY},
                         "MapDBReqGetAddDataSVC_impl::usSetMapDBReqGetAddData()");
}

void MapDBReqGetAddDataSVC_impl::GetMapDBReqGetAddData(CORBA::ULong& mapNo, CORBA::ULong& zoomLevel,
                                                       CORBA::ULong& tileX, CORBA::ULong& tileY) {
  const MapTile v = m_mailbox.last();
  mapNo = v.map_no;
  zoomLevel = v.zoom_level;
  tileX = v.tile_x;
  tileY = v.tile_y;
}

CORBA::UShort MapDBReqMakeSynthesisPlanListSVC_impl::usSetMapDBReqMakeSynthesisPlanList(
    CORBA::ULong listKind) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kMakePlanList;
  return queueWord(r, &MapDataRequest::value, listKind,
                   "MapDBReqMakeSynthesisPlanListSVC_impl::usSetMapDBReqMakeSynthesisPlanList()");
}

void MapDBReqMakeSynthesisPlanListSVC_impl::GetMapDBReqMakeSynthesisPlanList(
    CORBA::ULong& listKind) {
  listKind = m_mailbox.last();
}

// Queues nothing and therefore causes no notice; it just selects what the next get returns, and
// any kind is accepted with 0.
CORBA::UShort MapDBReqGetSynthesisPlanListSVC_impl::usSetMapDBReqGetSynthesisPlanList(
    CORBA::ULong listKind) {
  m_kind.set(listKind);
  return 0;
}

// The kind is read once, so the reported kind and the list chosen agree even if another set
// arrives meanwhile. Kind 1, also the initial value, gives the stored list; kind 2, for example,
// gives "[]". string_dup copies the text before the end of the statement, while anything get()
// returned by value still exists.
void MapDBReqGetSynthesisPlanListSVC_impl::GetMapDBReqGetSynthesisPlanList(
    CORBA::ULong& listKind, CORBA::String_out planList) {
  listKind = m_kind.get();
  planList = CORBA::string_dup(listKind == 1 ? m_list.get().c_str() : "[]");
}

CORBA::UShort MapDBReqDelSynthesisPlanListSVC_impl::usSetMapDBReqDelSynthesisPlanList(
    CORBA::ULong planListNo) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kDeletePlan;
  return queueWord(r, &MapDataRequest::value, planListNo,
                   "MapDBReqDelSynthesisPlanListSVC_impl::usSetMapDBReqDelSynthesisPlanList()");
}

void MapDBReqDelSynthesisPlanListSVC_impl::GetMapDBReqDelSynthesisPlanList(
    CORBA::ULong& planListNo) {
  planListNo = m_mailbox.last();
}

CORBA::UShort MapDataDBNoticeSVC_impl::usSetMapDataDBNotice(CORBA::ULong status,
                                                            CORBA::ULong detail) {
  return fv::stores::setNotice(m_box, status, detail);
}

void MapDataDBNoticeSVC_impl::GetMapDataDBNotice(CORBA::ULong& status, CORBA::ULong& detail) {
  fv::stores::getNotice(m_box, status, detail);
}
