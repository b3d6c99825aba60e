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

// What every key servant holds: the console's mailboxes.
template <typename Skeleton>
class KeyServant : public virtual Skeleton {
 public:
  explicit KeyServant(KeyMailboxes& keys) : m_keys(keys) {}

 protected:
  KeyMailboxes& m_keys;
};

// The keys of two numbers differ only in their operations' names and their mailbox.
template <typename Skeleton, PairKey (KeyMailboxes::*Get)() const,
          void (KeyMailboxes::*Set)(const PairKey&)>
class PairKeyServant : public KeyServant<Skeleton> {
 public:
  using KeyServant<Skeleton>::KeyServant;

 protected:
  CORBA::UShort setPair(CORBA::ULong first, CORBA::ULong second) {
    (this->m_keys.*Set)(PairKey{first, second});
    return 0;
  }
  void getPair(CORBA::ULong& first, CORBA::ULong& second) {
    const PairKey k = (this->m_keys.*Get)();
    first = k.first;
    second = k.second;
  }
};

class GuiReqDBRegistKeySVC_impl : public KeyServant<POA_OrchenzaGuiDBReqServ::GuiReqDBRegistKey> {
 public:
  using KeyServant::KeyServant;
  CORBA::UShort usSetGuiReqDBRegistKey(const char* text) override;
  void GetGuiReqDBRegistKey(CORBA::String_out text) override;
};

class GuiReqSynthesisPlanListDelKeySVC_impl
    : public KeyServant<POA_OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey> {
 public:
  using KeyServant::KeyServant;
  CORBA::UShort usSetGuiReqSynthesisPlanListDelKey(CORBA::ULong planListNo) override;
  void GetGuiReqSynthesisPlanListDelKey(CORBA::ULong& planListNo) override;
};

class GuiReqTileGenerationKeySVC_impl
    : public KeyServant<POA_OrchenzaGuiDBReqServ::GuiReqTileGenerationKey> {
 public:
  using KeyServant::KeyServant;
  CORBA::UShort usSetGuiReqTileGenerationKey(CORBA::ULong Param1, CORBA::ULong Param2,
                                             CORBA::ULong Param3, CORBA::Double Param4,
                                             CORBA::Double Param5, CORBA::Double Param6,
                                             CORBA::Double Param7, CORBA::ULong Param8) override;
  void GetGuiReqTileGenerationKey(CORBA::ULong& Param1, CORBA::ULong& Param2, CORBA::ULong& Param3,
                                  CORBA::Double& Param4, CORBA::Double& Param5,
                                  CORBA::Double& Param6, CORBA::Double& Param7,
                                  CORBA::ULong& Param8) override;
};

class GuiReqDisplayUpdateKeySVC_impl
    : public KeyServant<POA_OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey> {
 public:
  using KeyServant::KeyServant;
  CORBA::UShort usSetGuiReqDisplayUpdateKey(CORBA::ULong mapNo, CORBA::ULong viewSource,
                                            CORBA::ULong viewKey) override;
  void GetGuiReqDisplayUpdateKey(CORBA::ULong& mapNo, CORBA::ULong& viewSource,
                                 CORBA::ULong& viewKey) override;
};

class GuiReqArrowKeySVC_impl
    : public PairKeyServant<POA_OrchenzaGuiDBReqServ::GuiReqArrowKey, &KeyMailboxes::arrow,
                            &KeyMailboxes::setArrow> {
 public:
  using PairKeyServant::PairKeyServant;
  CORBA::UShort usSetGuiReqArrowKey(CORBA::ULong target, CORBA::ULong direction) override {
    return setPair(target, direction);
  }
  void GetGuiReqArrowKey(CORBA::ULong& target, CORBA::ULong& direction) override {
    getPair(target, direction);
  }
};

class GuiReqZoomKeySVC_impl : public PairKeyServant<POA_OrchenzaGuiDBReqServ::GuiReqZoomKey,
                                                    &KeyMailboxes::zoom, &KeyMailboxes::setZoom> {
 public:
  using PairKeyServant::PairKeyServant;
  CORBA::UShort usSetGuiReqZoomKey(CORBA::ULong target, CORBA::ULong direction) override {
    return setPair(target, direction);
  }
  void GetGuiReqZoomKey(CORBA::ULong& target, CORBA::ULong& direction) override {
    getPair(target, direction);
  }
};

class GuiReqMapChangeKeySVC_impl
    : public PairKeyServant<POA_OrchenzaGuiDBReqServ::GuiReqMapChangeKey, &KeyMailboxes::mapChange,
                            &KeyMailboxes::setMapChange> {
 public:
  using PairKeyServant::PairKeyServant;
  CORBA::UShort usSetGuiReqMapChangeKey(CORBA::ULong target, CORBA::ULong mapKind) override {
    return setPair(target, mapKind);
  }
  void GetGuiReqMapChangeKey(CORBA::ULong& target, CORBA::ULong& mapKind) override {
    getPair(target, mapKind);
  }
};

}  // namespace tools
}  // namespace fv
