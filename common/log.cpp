#include "common/log.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace fv {
namespace {
std::atomic<std::ostream*> g_stream{nullptr};
std::mutex g_writeMutex;
size_t g_loggedTextLimit = 1024;

// Collects one thread's line and hands it on whole when std::endl flushes it, so that
// lines of the execution thread and of the dispatch threads never cut into each other
// (a set's error line and the cycle it wakes are written at nearly the same moment).
class LineBuffer : public std::stringbuf {
 protected:
  int sync() override {
    const std::string line = str();
    str(std::string());
    std::ostream* s = g_stream.load(std::memory_order_acquire);
    std::ostream& target = s ? *s : std::cout;
    std::lock_guard<std::mutex> lock(g_writeMutex);
    target.write(line.data(), static_cast<std::streamsize>(line.size()));
    target.flush();
    return 0;
  }
};
}  // namespace

std::ostream& log() {
  thread_local LineBuffer buffer;
  thread_local std::ostream stream(&buffer);
  return stream;
}

std::ostream& operator<<(std::ostream& out, CallerText t) {
  if (t.text.size() <= g_loggedTextLimit) return out << t.text;
  size_t cut = g_loggedTextLimit;
  // Back off continuation bytes so the cut falls between characters.
  while (cut > 0 && (static_cast<unsigned char>(t.text[cut]) & 0xC0) == 0x80) --cut;
  return out << t.text.substr(0, cut) << "...(" << t.text.size() << " bytes)";
}

void logFailure(const Status& failure) {
  if (failure.message.empty()) return;
  log() << failure.message << std::endl;
}

void setLoggedTextLimit(size_t bytes) { g_loggedTextLimit = bytes; }

void setLogStream(std::ostream* stream) { g_stream.store(stream, std::memory_order_release); }

}  // namespace fv
