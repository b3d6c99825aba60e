#include "common/matrix_mode.h"

#include <ostream>

#include "common/log.h"

namespace fv {

void MatrixMode::set(uint16_t value) {
  value_ = value;
  if (observer_) observer_(value);
  log() << "[debug]Matrix Mode = " << value << std::endl;
}

}  // namespace fv
