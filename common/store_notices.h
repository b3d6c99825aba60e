// The notices of the two stores, read and cleared through a component's consumer, each
// behind the consumer guard (consumer_guard.h). Every component names these consumers
// m_AddDBNoticeCons and m_MapDataDBNoticeCons, and the guard's lines say so.
//
//   bool Parqueta::getAddDBNotice(uint32_t& status, uint32_t& detail) {
//     return fv::getAddDBNotice(m_AddDBNoticeCons, status, detail);
//   }
//
// Each returns false when the guard refuses the call or the call raises (with the
// guard's line); `status` and `detail` are set only by a call that returned.
//
// Thread-safety: as the consumer guard: on the thread that owns the consumer.
#pragma once

#include <cstdint>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "common/consumer_guard.h"

namespace fv {

inline bool getAddDBNotice(RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& consumer,
                           uint32_t& status, uint32_t& detail) {
  return guardedCall(consumer, "m_AddDBNoticeCons", "GetAddDBNotice", [&](auto* p) {
    CORBA::ULong s = 0, d = 0;
    p->GetAddDBNotice(s, d);
    status = s;
    detail = d;
  });
}

inline bool setAddDBNotice(RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& consumer,
                           uint32_t status, uint32_t detail) {
  return guardedCall(consumer, "m_AddDBNoticeCons", "usSetAddDBNotice",
                     [&](auto* p) { p->usSetAddDBNotice(status, detail); });
}

inline bool getMapDataDBNotice(RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& consumer,
                               uint32_t& status, uint32_t& detail) {
  return guardedCall(consumer, "m_MapDataDBNoticeCons", "GetMapDataDBNotice", [&](auto* p) {
    CORBA::ULong s = 0, d = 0;
    p->GetMapDataDBNotice(s, d);
    status = s;
    detail = d;
  });
}

inline bool setMapDataDBNotice(RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& consumer,
                               uint32_t status, uint32_t detail) {
  return guardedCall(consumer, "m_MapDataDBNoticeCons", "usSetMapDataDBNotice",
                     [&](auto* p) { p->usSetMapDataDBNotice(status, detail); });
}

}  // namespace fv
