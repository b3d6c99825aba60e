// Servants of the tile-generation mailboxes: the make-tile request and its notice.
//
// The set operations run on the ORB's dispatch threads; the component reads the
// request, posts notices and resets both from its execution thread. Each mailbox
// keeps its values under its own lock, so a get never mixes two sets.
#pragma once

#include <cstdint>
#include <mutex>

#include "Parqueta.hh"
#include "common/mailbox.h"
#include "parqueta/logic/tile_generation_ports.h"

namespace fv {
namespace parqueta {

class TileGenerateReqMakeTileSVC_impl
    : public virtual POA_TileGenerateReqServ::TileGenerateReqMakeTile {
 public:
  TileGenerateReqMakeTileSVC_impl() = default;

  // Stores the request when every value is in range (0); else writes the ParamErr
  // line, keeps the stored request and returns 1.
  CORBA::UShort usSetTileGenerateReqMakeTile(CORBA::ULong Param1, CORBA::ULong Param2,
                                             CORBA::ULong Param3, CORBA::Double Param4,
                                             CORBA::Double Param5, CORBA::Double Param6,
                                             CORBA::Double Param7, CORBA::ULong Param8) override;
  void GetTileGenerateReqMakeTile(CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3,
                                  CORBA::Double& Param4, CORBA::Double& Param5,
                                  CORBA::Double& Param6, CORBA::Double& Param7,
                                  CORBA::ULong& Param8) override;

  TileRequest request() const { return m_mailbox.get(); }
  void reset() { m_mailbox.set(TileRequest()); }
  // reset() unless a client has stored a request other than `served` since it was read.
  void resetIfHolding(const TileRequest& served);

 private:
  // Held around every store, so that resetIfHolding's look and reset are one step.
  std::mutex m_storeMutex;
  fv::LockedMailbox<TileRequest> m_mailbox;
};

class TileGenerateNoticeSVC_impl : public virtual POA_TileGenerateStsServ::TileGenerateNotice {
 public:
  TileGenerateNoticeSVC_impl() = default;

  // Accepts every pair (the client empties the mailbox with 4294967295, 4294967295).
  CORBA::UShort usSetTileGenerateNotice(CORBA::ULong Param1, CORBA::ULong Param2) override;
  void GetTileGenerateNotice(CORBA::ULong& Param1, CORBA::ULong& Param2) override;

  fv::NoticePair notice() const { return m_mailbox.get(); }
  void reset() { m_mailbox.set(fv::NoticePair()); }

 private:
  fv::NoticeMailbox m_mailbox;
};

}  // namespace parqueta
}  // namespace fv
