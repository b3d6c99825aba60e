/*
 * Starts the mailboxes and tells an untaken request from an emptied mailbox by comparing the held
 * value with the default of its type.
 */
#include "console_keys.h"

namespace fv {
namespace tools {

KeyMailboxes::KeyMailboxes(uint32_t map_kind)
    : m_planListNo(0), m_mapChange(PairKey{0, map_kind}) {}

bool KeyMailboxes::holdsUntaken(KeyKind kind) const {
  switch (kind) {
    case KeyKind::kTileGeneration:
      return !(tile() == TileKey());
    // A display key of (0, 0, 0) counts as untaken, since the default is (0, 3, 0).
    case KeyKind::kDisplayUpdate:
      return !(display() == DisplayKey());
    case KeyKind::kPlanListDelete:
      return planListNo() != 0;
    case KeyKind::kArrow:
      return !(arrow() == PairKey());
    case KeyKind::kZoom:
      return !(zoom() == PairKey());
    case KeyKind::kRegister:
    case KeyKind::kMapChange:
      return false;
  }
  return false;
}

}  // namespace tools
}  // namespace fv
