// The notices of the two stores, read and cleared through a component's consumer, each
// behind the consumer guard under the name the component's wiring table gives the
// consumer (consumer_wiring.h).
//
//   bool Parqueta::getAddDBNotice(uint32_t& status, uint32_t& detail) {
//     return fv::getAddDBNotice(m_wiring, m_AddDBNoticeCons, status, detail);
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
#include "common/consumer_wiring.h"

namespace fv {

namespace store_notices_detail {

// Reads a notice's two numbers through `get(p, status, detail)` on the consumer's object.
template <class T, class Get>
bool readNotice(const ConsumerWiring& wiring, RTC::CorbaConsumer<T>& consumer,
                const char* operation, Get get, uint32_t& status, uint32_t& detail) {
  return wiring.call(consumer, operation, [&](auto* p) {
    CORBA::ULong s = 0, d = 0;
    get(p, s, d);
    status = s;
    detail = d;
  });
}

}  // namespace store_notices_detail

inline bool getAddDBNotice(const ConsumerWiring& wiring,
                           RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& consumer,
                           uint32_t& status, uint32_t& detail) {
  return store_notices_detail::readNotice(
      wiring, consumer, "GetAddDBNotice",
      [](auto* p, CORBA::ULong& s, CORBA::ULong& d) { p->GetAddDBNotice(s, d); }, status, detail);
}

inline bool setAddDBNotice(const ConsumerWiring& wiring,
                           RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& consumer,
                           uint32_t status, uint32_t detail) {
  return wiring.call(consumer, "usSetAddDBNotice",
                     [&](auto* p) { p->usSetAddDBNotice(status, detail); });
}

inline bool getMapDataDBNotice(const ConsumerWiring& wiring,
                               RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& consumer,
                               uint32_t& status, uint32_t& detail) {
  return store_notices_detail::readNotice(
      wiring, consumer, "GetMapDataDBNotice",
      [](auto* p, CORBA::ULong& s, CORBA::ULong& d) { p->GetMapDataDBNotice(s, d); }, status,
      detail);
}

inline bool setMapDataDBNotice(const ConsumerWiring& wiring,
                               RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice>& consumer,
                               uint32_t status, uint32_t detail) {
  return wiring.call(consumer, "usSetMapDataDBNotice",
                     [&](auto* p) { p->usSetMapDataDBNotice(status, detail); });
}

}  // namespace fv
