// The values of the seven key mailboxes that the console provides and Regento polls,
// and the store that holds them between the console's sets and Regento's remote gets
// and write-backs.
//
// Thread-safety: KeyMailboxes may be used from any thread (the ORB's dispatch threads
// serve Regento's calls, the console's front end sets requests); every mailbox keeps
// its values under its own lock, so a get never mixes two sets.
#pragma once

#include <cstdint>
#include <string>

#include "common/mailbox.h"
#include "common/tile_request_values.h"
#include "contract/regento_contract.h"

namespace fv {
namespace tools {

using TileKey = fv::TileRequestValues;

// Map number, crawler-view source, shooting-time key; (0, 3, 0) is the empty request.
using DisplayKey = fv::contract::DisplayKey;

// The two values of the arrow, zoom and map-change keys.
using PairKey = fv::contract::PairKey;

// The seven kinds of operator request, one per key mailbox.
enum class KeyKind {
  kRegister,
  kTileGeneration,
  kDisplayUpdate,
  kPlanListDelete,
  kArrow,
  kZoom,
  kMapChange,
};

class KeyMailboxes {
 public:
  // `map_kind`: what the map-change mailbox starts with. Regento takes a map kind only
  // when it differs from the last one it took, so a console started while the standard
  // map is shown starts with 1.
  explicit KeyMailboxes(uint32_t map_kind = 0);

  std::string registerText() const { return m_register.get(); }
  uint32_t planListNo() const { return m_planListNo.get(); }
  TileKey tile() const { return m_tile.get(); }
  DisplayKey display() const { return m_display.get(); }
  PairKey arrow() const { return m_arrow.get(); }
  PairKey zoom() const { return m_zoom.get(); }
  PairKey mapChange() const { return m_mapChange.get(); }

  void setRegisterText(const std::string& text) { m_register.set(text); }
  void setPlanListNo(uint32_t no) { m_planListNo.set(no); }
  void setTile(const TileKey& key) { m_tile.set(key); }
  void setDisplay(const DisplayKey& key) { m_display.set(key); }
  void setArrow(const PairKey& key) { m_arrow.set(key); }
  void setZoom(const PairKey& key) { m_zoom.set(key); }
  void setMapChange(const PairKey& key) { m_mapChange.set(key); }

  // Whether the mailbox of `kind` still holds a request Regento has not taken. Regento
  // empties the tile, display, plan-list, arrow and zoom mailboxes when it takes them;
  // the register text and the map kind are levels it compares with the last one taken,
  // so they never count as untaken.
  bool holdsUntaken(KeyKind kind) const;

 private:
  fv::LockedMailbox<std::string> m_register;
  fv::WordMailbox m_planListNo;
  fv::LockedMailbox<TileKey> m_tile;
  fv::LockedMailbox<DisplayKey> m_display;
  fv::LockedMailbox<PairKey> m_arrow;
  fv::LockedMailbox<PairKey> m_zoom;
  fv::LockedMailbox<PairKey> m_mapChange;
};

}  // namespace tools
}  // namespace fv
