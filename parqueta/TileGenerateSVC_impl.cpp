/*
 * Checks and stores make-tile requests and notices that clients send, and hands them back on
 * demand. A request passes the range check, is copied into a local value and enters the mailbox in
 * one set, where it stays until a later set or a reset replaces it. Notices take the same path
 * without a check.
 */
#include "parqueta/TileGenerateSVC_impl.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace parqueta {

namespace {
// Ordered comparison on purpose: NaN is not greater than 0.
bool positive(double v) { return v > 0.0; }
}  // namespace

CORBA::UShort TileGenerateReqMakeTileSVC_impl::usSetTileGenerateReqMakeTile(
    CORBA::ULong Param1, CORBA::ULong Param2, CORBA::ULong Param3, CORBA::Double Param4,
    CORBA::Double Param5, CORBA::Double Param6, CORBA::Double Param7, CORBA::ULong Param8) {
  // Both ends of each range pass: zoom 18 and 21 are accepted, 17 and 22 refused.
  const bool ok = Param1 >= 1 && Param1 <= 3 && Param2 >= 1 && Param2 <= 3 && Param3 != 0 &&
                  positive(Param4) && positive(Param5) && positive(Param6) && positive(Param7) &&
                  Param8 >= 18 && Param8 <= 21;
  if (!ok) {
    fv::log()
        << "[error]TileGenerateReqMakeTileSVC_impl::usSetTileGenerateReqMakeTile():ParamErr = "
        << Param1 << ", " << Param2 << ", " << Param3 << ", " << Param4 << ", " << Param5 << ", "
        << Param6 << ", " << Param7 << ", " << Param8 << std::endl;
    return 1;
  }
  TileRequest r;
  r.operation = Param1;
  r.robot_kind = Param2;
  r.plan_no = Param3;
  r.north = Param4;
  r.west = Param5;
  r.south = Param6;
  r.east = Param7;
  r.zoom_level = Param8;
  // Locked only once the request is complete, so a refused call returns without waiting for the
  // lock.
  std::lock_guard<std::mutex> lock(m_storeMutex);
  m_mailbox.set(r);
  return 0;
}

void TileGenerateReqMakeTileSVC_impl::resetIfHolding(const TileRequest& served) {
  std::lock_guard<std::mutex> lock(m_storeMutex);
  // If a client stores B after A was read, B differs from `served` and stays. Without the lock, B
  // could arrive between the get and the set and be wiped.
  if (m_mailbox.get() == served) m_mailbox.set(TileRequest());
}

void TileGenerateReqMakeTileSVC_impl::GetTileGenerateReqMakeTile(
    CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3, CORBA::Double& Param4,
    CORBA::Double& Param5, CORBA::Double& Param6, CORBA::Double& Param7, CORBA::ULong& Param8) {
  // A single get fills all eight outputs, so they belong to one request.
  const TileRequest r = m_mailbox.get();
  Param1 = r.operation;
  Param2 = r.robot_kind;
  Param3 = r.plan_no;
  Param4 = r.north;
  Param5 = r.west;
  Param6 = r.south;
  Param7 = r.east;
  Param8 = r.zoom_level;
}

CORBA::UShort TileGenerateNoticeSVC_impl::usSetTileGenerateNotice(CORBA::ULong Param1,
                                                                  CORBA::ULong Param2) {
  m_mailbox.set(fv::NoticePair{Param1, Param2});
  return 0;
}

void TileGenerateNoticeSVC_impl::GetTileGenerateNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) {
  const fv::NoticePair n = m_mailbox.get();
  Param1 = n.first;
  Param2 = n.second;
}

}  // namespace parqueta
}  // namespace fv
