// The servants of the map-data store's mailboxes.
//
// Each request servant keeps the last values set (its get returns them) and queues the
// request for the store's cycle, which answers it with one notice. The notice servant
// is the shared notice mailbox.
//
// Thread-safety: the operations run on the ORB's dispatch threads; the queue, the
// mailboxes and the plan-list text they reach guard themselves.
#pragma once

#include <string>

#include "MapDataDBControl.hh"
#include "common/mailbox.h"
#include "stores/logic/notice_queue.h"
#include "stores/map_data_service.h"
#include "stores/store_frame.h"

using MapDataRequestQueue = fv::stores::RequestQueue<fv::stores::MapDataRequest>;
template <class Skeleton, class Mailbox>
using MapDataRequestServant =
    fv::stores::RequestServant<Skeleton, fv::stores::MapDataRequest, Mailbox>;

class MapDBReqRegistAddDataSVC_impl
    : public MapDataRequestServant<POA_MapDataDBReqServ::MapDBReqRegistAddData,
                                   fv::LockedMailbox<std::string>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetMapDBReqRegistAddData(const char* path) override;
  void GetMapDBReqRegistAddData(CORBA::String_out path) override;
};

struct MapZoom {
  uint32_t map_no = 0, zoom_level = 0;
};
struct MapTile {
  uint32_t map_no = 0, zoom_level = 0, tile_x = 0, tile_y = 0;
};

class MapDBReqGetAddDataInfoSVC_impl
    : public MapDataRequestServant<POA_MapDataDBReqServ::MapDBReqGetAddDataInfo,
                                   fv::LockedMailbox<MapZoom>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetMapDBReqGetAddDataInfo(CORBA::ULong mapNo, CORBA::ULong zoomLevel) override;
  void GetMapDBReqGetAddDataInfo(CORBA::ULong& mapNo, CORBA::ULong& zoomLevel) override;
};

class MapDBReqGetAddDataSVC_impl
    : public MapDataRequestServant<POA_MapDataDBReqServ::MapDBReqGetAddData,
                                   fv::LockedMailbox<MapTile>> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetMapDBReqGetAddData(CORBA::ULong mapNo, CORBA::ULong zoomLevel,
                                        CORBA::ULong tileX, CORBA::ULong tileY) override;
  void GetMapDBReqGetAddData(CORBA::ULong& mapNo, CORBA::ULong& zoomLevel, CORBA::ULong& tileX,
                             CORBA::ULong& tileY) override;
};

class MapDBReqMakeSynthesisPlanListSVC_impl
    : public MapDataRequestServant<POA_MapDataDBReqServ::MapDBReqMakeSynthesisPlanList,
                                   fv::WordMailbox> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetMapDBReqMakeSynthesisPlanList(CORBA::ULong listKind) override;
  void GetMapDBReqMakeSynthesisPlanList(CORBA::ULong& listKind) override;
};

// Reading the list needs no notice: the get answers at once from the list made last.
class MapDBReqGetSynthesisPlanListSVC_impl
    : public virtual POA_MapDataDBReqServ::MapDBReqGetSynthesisPlanList {
 public:
  explicit MapDBReqGetSynthesisPlanListSVC_impl(const fv::stores::SynthesisPlanListText& list)
      : m_list(list), m_kind(1) {}
  CORBA::UShort usSetMapDBReqGetSynthesisPlanList(CORBA::ULong listKind) override;
  void GetMapDBReqGetSynthesisPlanList(CORBA::ULong& listKind, CORBA::String_out planList) override;

 private:
  const fv::stores::SynthesisPlanListText& m_list;
  fv::WordMailbox m_kind;
};

class MapDBReqDelSynthesisPlanListSVC_impl
    : public MapDataRequestServant<POA_MapDataDBReqServ::MapDBReqDelSynthesisPlanList,
                                   fv::WordMailbox> {
 public:
  using RequestServant::RequestServant;
  CORBA::UShort usSetMapDBReqDelSynthesisPlanList(CORBA::ULong planListNo) override;
  void GetMapDBReqDelSynthesisPlanList(CORBA::ULong& planListNo) override;
};

class MapDataDBNoticeSVC_impl
    : public fv::stores::NoticeServant<POA_MapDataDBStsServ::MapDataDBNotice> {
 public:
  using NoticeServant::NoticeServant;
  CORBA::UShort usSetMapDataDBNotice(CORBA::ULong status, CORBA::ULong detail) override;
  void GetMapDataDBNotice(CORBA::ULong& status, CORBA::ULong& detail) override;
};
