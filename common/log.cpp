#include "common/log.h"

#include <atomic>
#include <iostream>

namespace fv {
namespace {
std::atomic<std::ostream*> g_stream{nullptr};
}

std::ostream& log() {
  std::ostream* s = g_stream.load(std::memory_order_acquire);
  return s ? *s : std::cout;
}

void setLogStream(std::ostream* stream) { g_stream.store(stream, std::memory_order_release); }

}  // namespace fv
