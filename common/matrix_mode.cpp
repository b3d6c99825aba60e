/*
 * Stores a mode value, hands it to an optional observer, then logs it.
 */
#include "common/matrix_mode.h"

#include <ostream>

#include "common/log.h"

namespace fv {

void MatrixMode::set(uint16_t value) {
  m_value = value;
  if (m_observer) m_observer(value);
  log() << "[debug]Matrix Mode = " << value << std::endl;
}

}  // namespace fv
