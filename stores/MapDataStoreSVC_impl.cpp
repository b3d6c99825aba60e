#include "stores/MapDataStoreSVC_impl.h"

using fv::stores::MapDataRequest;
using fv::stores::refuseFullQueue;

CORBA::UShort MapDBReqRegistAddDataSVC_impl::usSetMapDBReqRegistAddData(const char* path) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kRegister;
  r.path = path != nullptr ? path : "";
  if (!m_queue.push(r))
    return refuseFullQueue("MapDBReqRegistAddDataSVC_impl::usSetMapDBReqRegistAddData()");
  m_last.set(r.path);
  return 0;
}

void MapDBReqRegistAddDataSVC_impl::GetMapDBReqRegistAddData(CORBA::String_out path) {
  path = CORBA::string_dup(m_last.get().c_str());
}

CORBA::UShort MapDBReqGetAddDataInfoSVC_impl::usSetMapDBReqGetAddDataInfo(CORBA::ULong mapNo,
                                                                          CORBA::ULong zoomLevel) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kInfo;
  r.map_no = mapNo;
  r.zoom_level = zoomLevel;
  if (!m_queue.push(r)) {
    return refuseFullQueue("MapDBReqGetAddDataInfoSVC_impl::usSetMapDBReqGetAddDataInfo()");
  }
  m_last.set(MapZoom{mapNo, zoomLevel});
  return 0;
}

void MapDBReqGetAddDataInfoSVC_impl::GetMapDBReqGetAddDataInfo(CORBA::ULong& mapNo,
                                                               CORBA::ULong& zoomLevel) {
  const MapZoom v = m_last.get();
  mapNo = v.map_no;
  zoomLevel = v.zoom_level;
}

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
  if (!m_queue.push(r))
    return refuseFullQueue("MapDBReqGetAddDataSVC_impl::usSetMapDBReqGetAddData()");
  m_last.set(MapTile{mapNo, zoomLevel, tileX, tileY});
  return 0;
}

void MapDBReqGetAddDataSVC_impl::GetMapDBReqGetAddData(CORBA::ULong& mapNo, CORBA::ULong& zoomLevel,
                                                       CORBA::ULong& tileX, CORBA::ULong& tileY) {
  const MapTile v = m_last.get();
  mapNo = v.map_no;
  zoomLevel = v.zoom_level;
  tileX = v.tile_x;
  tileY = v.tile_y;
}

CORBA::UShort MapDBReqMakeSynthesisPlanListSVC_impl::usSetMapDBReqMakeSynthesisPlanList(
    CORBA::ULong listKind) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kMakePlanList;
  r.value = listKind;
  if (!m_queue.push(r)) {
    return refuseFullQueue(
        "MapDBReqMakeSynthesisPlanListSVC_impl::usSetMapDBReqMakeSynthesisPlanList()");
  }
  m_last.set(listKind);
  return 0;
}

void MapDBReqMakeSynthesisPlanListSVC_impl::GetMapDBReqMakeSynthesisPlanList(
    CORBA::ULong& listKind) {
  listKind = m_last.get();
}

CORBA::UShort MapDBReqGetSynthesisPlanListSVC_impl::usSetMapDBReqGetSynthesisPlanList(
    CORBA::ULong listKind) {
  m_kind.set(listKind);
  return 0;
}

void MapDBReqGetSynthesisPlanListSVC_impl::GetMapDBReqGetSynthesisPlanList(
    CORBA::ULong& listKind, CORBA::String_out planList) {
  listKind = m_kind.get();
  planList = CORBA::string_dup(listKind == 1 ? m_list.get().c_str() : "[]");
}

CORBA::UShort MapDBReqDelSynthesisPlanListSVC_impl::usSetMapDBReqDelSynthesisPlanList(
    CORBA::ULong planListNo) {
  MapDataRequest r;
  r.kind = MapDataRequest::Kind::kDeletePlan;
  r.value = planListNo;
  if (!m_queue.push(r)) {
    return refuseFullQueue(
        "MapDBReqDelSynthesisPlanListSVC_impl::usSetMapDBReqDelSynthesisPlanList()");
  }
  m_last.set(planListNo);
  return 0;
}

void MapDBReqDelSynthesisPlanListSVC_impl::GetMapDBReqDelSynthesisPlanList(
    CORBA::ULong& planListNo) {
  planListNo = m_last.get();
}

CORBA::UShort MapDataDBNoticeSVC_impl::usSetMapDataDBNotice(CORBA::ULong status,
                                                            CORBA::ULong detail) {
  m_box.set(fv::NoticePair{status, detail});
  return 0;
}

void MapDataDBNoticeSVC_impl::GetMapDataDBNotice(CORBA::ULong& status, CORBA::ULong& detail) {
  const fv::NoticePair n = m_box.get();
  status = n.first;
  detail = n.second;
}
