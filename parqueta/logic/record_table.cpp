/*
 * Loads stored record texts into the fixed slots in index order, giving two kinds of reader
 * failure a line that names the record's index.
 */
#include "parqueta/logic/record_table.h"

#include "common/log.h"

namespace fv {
namespace parqueta {

void RecordTable::clear() { m_slots.fill(fv::AdditionalDataRecord()); }

fv::Status RecordTable::read(uint32_t count, const std::vector<std::string>& texts) {
  for (uint32_t i = 0; i < count; ++i) {
    // Guards the slot access below: with 101 texts and a count of 101, slots 0 to 99 are already
    // filled when i = 100 fails.
    if (i >= kSlots) return fv::Status::Error("");
    // Tested per record, so a count of 5 with 3 texts still reads records 0 to 2 and fails at i =
    // 3.
    if (i >= texts.size()) {
      // The store announced more records than it wrote.
      return fv::Status::Error(
          fv::lineText("[error]Image additional data count is over = ", count, ", ", texts.size()));
    }
    const fv::RecordReadStatus status = fv::readAdditionalDataRecord(texts[i], m_slots[i]);
    if (status.failure == fv::RecordFailure::kWrongKind) {
      return fv::Status::Error(fv::lineText("[error]Image additional data value kind error = ", i,
                                            ", ", fv::callerText(status.what)));
    }
    if (status.failure == fv::RecordFailure::kUnreadable) {
      return fv::Status::Error(fv::lineText("[error]Image additional data is not readable JSON = ",
                                            i, ", ", fv::callerText(status.what)));
    }
    if (!status.ok()) return status.status();
  }
  // Slots from count upward keep their earlier contents, since nothing here clears them; a count
  // of 0 succeeds and changes nothing.
  return fv::Status::Ok();
}

}  // namespace parqueta
}  // namespace fv
