// The table of photograph records: exactly 100 slots; slot i holds the last record i
// that passed its checks. Only slot 0, the first photograph, feeds the tile set.
//
// Thread-safety: used by the component's execution thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text/additional_data_record.h"

namespace fv {
namespace parqueta {

class RecordTable {
 public:
  static constexpr uint32_t kSlots = 100;

  // Every slot back to empty texts and zero numbers.
  void clear();

  // Reads records 0..count-1 from `texts` (element i is the text of record i) with
  // every line of the record checks, stopping at the first failure. Records read
  // before a failure keep their slots. REQUIRES 1 <= count <= 100 (the caller tests
  // the store's count first). A count above the strings received, a value of the
  // wrong kind and a text the JSON reader refuses fail with an "[error]" line of their
  // own; any other refusal with the record reader's line (none for an empty text). The
  // caller writes the line.
  fv::Status read(uint32_t count, const std::vector<std::string>& texts);

  const fv::AdditionalDataRecord& slot(uint32_t i) const { return m_slots[i]; }

 private:
  std::array<fv::AdditionalDataRecord, kSlots> m_slots;
};

}  // namespace parqueta
}  // namespace fv
