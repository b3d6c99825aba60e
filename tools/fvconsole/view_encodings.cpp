/*
 * Keeps the newest encoded bytes for each view kind and image format, and shares them between
 * callers. prepare() queues a version for the worker thread, while get() returns kept bytes, waits
 * for an encoding under way, or encodes on the caller's thread. Both paths end in make(), which
 * releases the mutex while the encoder runs; the slot's making field holds it to one encoding at a
 * time. One condition variable wakes the worker and waiting callers alike.
 */
#include "view_encodings.h"

#include <utility>

namespace fv {
namespace tools {

ViewEncodings::ViewEncodings(Encoder encode) : m_encode(std::move(encode)) {
  for (auto& kind : m_slots) {
    kind[0].format = ImageFormat::kPng;
    kind[1].format = ImageFormat::kJpeg;
  }
  m_worker = std::thread([this] { work(); });
}

ViewEncodings::~ViewEncodings() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex so the worker cannot miss it between testing its condition and going to
    // sleep.
    m_stopping = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

ViewEncodings::Slot& ViewEncodings::slot(ViewKind kind, ImageFormat format) {
  return m_slots[kind == ViewKind::kMap ? 0 : 1][format == ImageFormat::kPng ? 0 : 1];
}

// Needs the mutex held. Bytes kept for version 4 become version 6 when the same image object
// arrives as 6, which saves an encoding.
void ViewEncodings::sameImageAgain(Slot& s, const std::shared_ptr<const ViewImage>& image,
                                   uint64_t version) {
  // Alive, so the address cannot be a newer image's.
  if (s.bytes && version > s.version && image && s.source.lock() == image) s.version = version;
}

void ViewEncodings::prepare(ViewKind kind, ImageFormat format,
                            std::shared_ptr<const ViewImage> image, uint64_t version) {
  if (!image) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Slot& s = slot(kind, format);
    sameImageAgain(s, image, version);
    // A newer version overwrites one still queued: if 7 arrives while 5 is pending, the worker
    // skips 5.
    if (version <= s.version || version <= s.making || version <= s.pending) return;
    s.pending = version;
    s.pendingImage = std::move(image);
  }
  m_changed.notify_all();
}

std::shared_ptr<const std::string> ViewEncodings::get(ViewKind kind, ImageFormat format,
                                                      const std::shared_ptr<const ViewImage>& image,
                                                      uint64_t version, std::string& why) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Slot& s = slot(kind, format);
  for (;;) {
    sameImageAgain(s, image, version);
    if (s.bytes && s.version >= version) return s.bytes;
    // A failure at version 5 also answers requests for 4 or 5 without another try; a request for 6
    // encodes again.
    if (s.failed >= version && s.failed > s.version) {
      why = s.why;
      return nullptr;
    }
    if (s.making == 0) break;
    // The one being made is this version or a newer one, or an older one that ends soon;
    // after it, one more look.
    ++m_waiting;
    m_changed.wait(lock);
    --m_waiting;
  }
  // What prepare() asked for is at least as new; take it off the worker's list.
  std::shared_ptr<const ViewImage> source = image;
  if (s.pending >= version && s.pendingImage) {
    source = std::move(s.pendingImage);
    version = s.pending;
  }
  if (s.pending <= version) {
    s.pending = 0;
    s.pendingImage.reset();
  }
  if (!source) {
    why = "no image";
    return nullptr;
  }
  return make(lock, s, std::move(source), version, why);
}

// Entered and left with the lock held, and only when nothing is being made for this slot.
std::shared_ptr<const std::string> ViewEncodings::make(std::unique_lock<std::mutex>& lock, Slot& s,
                                                       std::shared_ptr<const ViewImage> image,
                                                       uint64_t version, std::string& why) {
  s.making = version;
  const ImageFormat format = s.format;
  lock.unlock();
  std::vector<uint8_t> out;
  std::string failure;
  std::shared_ptr<const std::string> bytes;
  if (m_encode(*image, format, out, failure)) {
    bytes = std::make_shared<const std::string>(out.begin(), out.end());
  }
  out = std::vector<uint8_t>();
  lock.lock();
  s.making = 0;
  ++m_made;
  // The kept version can rise during the encoding: if 4 is re-marked as 6 while 5 is made, 5 goes
  // to its caller but is not stored.
  if (bytes && (!s.bytes || version > s.version)) {
    s.bytes = bytes;
    s.version = version;
    s.source = image;
  } else if (!bytes) {
    s.failed = version;
    s.why = failure;
    why = failure;
  }
  // The worker needs this too, as it passes over slots that are being made.
  m_changed.notify_all();
  return bytes;
}

ViewEncodings::Slot* ViewEncodings::readyToMake() {
  for (auto& kind : m_slots) {
    for (Slot& s : kind) {
      if (s.pending != 0 && s.making == 0) return &s;
    }
  }
  return nullptr;
}

void ViewEncodings::work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Slot* s = nullptr;
    m_changed.wait(lock, [&] {
      s = readyToMake();
      return m_stopping || s != nullptr;
    });
    if (m_stopping) return;
    // Emptied before make() unlocks, so prepare() can queue a newer version meanwhile.
    const uint64_t version = std::exchange(s->pending, 0);
    std::shared_ptr<const ViewImage> image = std::move(s->pendingImage);
    sameImageAgain(*s, image, version);
    if (s->bytes && s->version >= version) continue;  // made already
    std::string why;
    make(lock, *s, std::move(image), version, why);
  }
}

// Counts failed encodings too.
uint64_t ViewEncodings::made() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_made;
}

int ViewEncodings::waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting;
}

}  // namespace tools
}  // namespace fv
