// The shot table: the records of the four cameras of one crawler shot, slot i for
// record i (camera position i in the image set), and the loading of their images from
// the picture root. The records hold their names in the local code page; the files are
// found through common/code_page_path.h.
//
// Thread-safety: used by the component's execution thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text/additional_data_record.h"
#include "rovanta/logic/crawler_select_ports.h"

namespace fv {
namespace rovanta {

struct ShotReadStatus {
  // Ok, or the line of the failure for the caller to write: "[error]Image additional
  // data is empty!!", the value-kind line or the record reader's line.
  fv::Status status;
  // The uhwProcGetAddData line code of a failure (0 empty text, 400 / 407 / 414 / 421 an
  // empty name, 439 a failed check), written after `status`; nothing for a value of the
  // wrong kind, whose line is all there is.
  std::optional<uint16_t> line_code;
};

class ShotTable {
 public:
  // Every slot back to empty texts and zero numbers.
  void clear();

  // Reads texts 0 to 3 in order with every line of the record checks ("shooting_time"
  // is not read; the plan name's line is "[error]Shooting plan is Invalit = "),
  // stopping at the first failure. Slots read before a failure keep their new records.
  // REQUIRES texts.size() >= 4.
  ShotReadStatus read(const std::vector<std::string>& texts);

  // Decodes the image of every slot as three 8-bit channels, stopping at the first
  // that is missing, undecodable, outside the picture root or too large to travel,
  // which fails with "[error]Damaged image No = <i>".
  fv::Status loadImages(ShotImages& images) const;

  const fv::AdditionalDataRecord& slot(uint32_t i) const { return m_slots[i]; }

 private:
  std::array<fv::AdditionalDataRecord, kShotCameras> m_slots;
};

}  // namespace rovanta
}  // namespace fv
