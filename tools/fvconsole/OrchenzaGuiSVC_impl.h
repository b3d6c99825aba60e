// Servants of the seven key mailboxes that Regento polls: thin shells over the
// console's KeyMailboxes, which the front end sets.
//
// Regento's gets and write-backs run on the ORB's dispatch threads; the mailboxes
// guard their own values. The set operations take every value, as the console's own
// checks come before anything is set and Regento checks what it reads.
#pragma once

#include "OrchenzaGui.hh"
#include "console_keys.h"

namespace fv {
namespace tools {

// Holds no text of its own, so a text written back by a remote peer is also what the console's
// side finds in the mailboxes. The skeleton is inherited virtually because POA servants share
// ServantBase as a virtual base.
class GuiReqDBRegistKeySVC_impl : public virtual POA_OrchenzaGuiDBReqServ::GuiReqDBRegistKey {
 public:
  // The mailboxes are borrowed, not owned, and must outlive the servant. Orchenza ensures this by
  // declaring m_keys ahead of its servants.
  explicit GuiReqDBRegistKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqDBRegistKey(const char* text) override;
  // Hands out a newly allocated string that the receiver has to free.
  void GetGuiReqDBRegistKey(CORBA::String_out text) override;

 private:
  KeyMailboxes& m_keys;
};

// A number of 0 means no request, which is why the console's delete-plan-list command refuses it.
// This servant stores it like any other value.
class GuiReqSynthesisPlanListDelKeySVC_impl
    : public virtual POA_OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey {
 public:
  explicit GuiReqSynthesisPlanListDelKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqSynthesisPlanListDelKey(CORBA::ULong planListNo) override;
  void GetGuiReqSynthesisPlanListDelKey(CORBA::ULong& planListNo) override;

 private:
  KeyMailboxes& m_keys;
};

// Carries the eight values of make-tiles in the order P1 to P8. Their ranges are checked by
// readTiles() when an operator types them; a value that arrives through the set operation is
// stored as it comes.
class GuiReqTileGenerationKeySVC_impl
    : public virtual POA_OrchenzaGuiDBReqServ::GuiReqTileGenerationKey {
 public:
  explicit GuiReqTileGenerationKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqTileGenerationKey(CORBA::ULong Param1, CORBA::ULong Param2,
                                             CORBA::ULong Param3, CORBA::Double Param4,
                                             CORBA::Double Param5, CORBA::Double Param6,
                                             CORBA::Double Param7, CORBA::ULong Param8) override;
  void GetGuiReqTileGenerationKey(CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3,
                                  CORBA::Double& Param4, CORBA::Double& Param5,
                                  CORBA::Double& Param6, CORBA::Double& Param7,
                                  CORBA::ULong& Param8) override;

 private:
  KeyMailboxes& m_keys;
};

// The three values belong together: the console sends a viewKey other than 0 only with viewSource
// 2, a stored view. They are therefore stored and read as one DisplayKey.
class GuiReqDisplayUpdateKeySVC_impl
    : public virtual POA_OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey {
 public:
  explicit GuiReqDisplayUpdateKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqDisplayUpdateKey(CORBA::ULong mapNo, CORBA::ULong viewSource,
                                            CORBA::ULong viewKey) override;
  void GetGuiReqDisplayUpdateKey(CORBA::ULong& mapNo, CORBA::ULong& viewSource,
                                 CORBA::ULong& viewKey) override;

 private:
  KeyMailboxes& m_keys;
};

// The range of direction depends on target in the console's commands: target 0, the map, takes 1
// to 4, and target 1, the crawler view, takes 1 or 2. So "arrow map left" is stored as 0 and 3.
class GuiReqArrowKeySVC_impl : public virtual POA_OrchenzaGuiDBReqServ::GuiReqArrowKey {
 public:
  explicit GuiReqArrowKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqArrowKey(CORBA::ULong target, CORBA::ULong direction) override;
  void GetGuiReqArrowKey(CORBA::ULong& target, CORBA::ULong& direction) override;

 private:
  KeyMailboxes& m_keys;
};

// The console sends target 0 with direction 1 for in and 2 for out.
class GuiReqZoomKeySVC_impl : public virtual POA_OrchenzaGuiDBReqServ::GuiReqZoomKey {
 public:
  explicit GuiReqZoomKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqZoomKey(CORBA::ULong target, CORBA::ULong direction) override;
  void GetGuiReqZoomKey(CORBA::ULong& target, CORBA::ULong& direction) override;

 private:
  KeyMailboxes& m_keys;
};

// Map kinds count from 0, unlike the directions of arrow and zoom: 0 is aerial and 1 is standard.
// A pair of zeros is thus a real choice, and Orchenza fills this mailbox at start-up from its
// map_kind setting.
class GuiReqMapChangeKeySVC_impl : public virtual POA_OrchenzaGuiDBReqServ::GuiReqMapChangeKey {
 public:
  explicit GuiReqMapChangeKeySVC_impl(KeyMailboxes& keys) : m_keys(keys) {}
  CORBA::UShort usSetGuiReqMapChangeKey(CORBA::ULong target, CORBA::ULong mapKind) override;
  void GetGuiReqMapChangeKey(CORBA::ULong& target, CORBA::ULong& mapKind) override;

 private:
  KeyMailboxes& m_keys;
};

}  // namespace tools
}  // namespace fv
