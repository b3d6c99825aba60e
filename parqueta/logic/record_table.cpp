/*
 * Parses record texts into fixed slots in index order, ending at the first failure and logging
 * only some kinds of it.
 */
#include "parqueta/logic/record_table.h"

#include <ostream>

#include "common/log.h"

namespace fv {
namespace parqueta {

void RecordTable::clear() { m_slots.fill(fv::AdditionalDataRecord()); }

// Slots from `count` up keep their earlier content; a count of 0 reads nothing and returns true.
bool RecordTable::read(uint32_t count, const std::vector<std::string>& texts) {
  for (uint32_t i = 0; i < count; ++i) {
    // Keeps i inside m_slots: count 101 with 101 good texts fills slots 0 to 99, then fails at i =
    // 100.
    if (i >= kSlots) return false;
    if (i >= texts.size()) {
      // The store announced more records than it wrote.
      fv::log() << "[error]Image additional data count is over = " << count << ", " << texts.size()
                << std::endl;
      return false;
    }
    const fv::RecordReadStatus status = fv::readAdditionalDataRecord(texts[i], m_slots[i]);
    if (status.failure == fv::RecordFailure::kWrongKind) {
      fv::log() << "[error]Image additional data value kind error = " << i << ", "
                << fv::callerText(status.what) << std::endl;
      return false;
    }
    if (status.failure == fv::RecordFailure::kUnreadable) {
      fv::log() << "[error]Image additional data is not readable JSON = " << i << ", "
                << fv::callerText(status.what) << std::endl;
      return false;
    }
    // Any other failure ends the read without a log line from here.
    if (!status.ok()) return false;
  }
  return true;
}

}  // namespace parqueta
}  // namespace fv
