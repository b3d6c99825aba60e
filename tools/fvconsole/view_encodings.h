// The encoded forms of the views the page asks for (the map image and the crawler view,
// each as PNG and as JPEG): one kept per kind and format, each version made once.
//
// A form is made where it is first needed: on the worker as soon as a new version is
// announced (prepare(), for the form the page will ask for next), or by the request that
// finds none made. A request for a version that is being made waits for it instead of
// making it again; one that finds a newer version kept is given that (a version's
// address is never answered with an older one). While one is made the last one made is
// still kept, and nothing else: at most one encoding per kind and format is kept and one
// is made at a time. A version that only brought new corners has the image of the one
// before (the same kept image): its encoding is that one's, not made again.
//
// Thread-safety: every member may be called from any thread. The worker ends when the
// object is destroyed, after the encoding it is making; requests waiting on it then get
// what it made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_views.h"

namespace fv {
namespace tools {

enum class ImageFormat { kPng, kJpeg };

class ViewEncodings {
 public:
  // The encoding of an image in a format; false with why.
  using Encoder = std::function<bool(const ViewImage& image, ImageFormat format,
                                     std::vector<uint8_t>& out, std::string& why)>;

  explicit ViewEncodings(Encoder encode);
  ~ViewEncodings();
  ViewEncodings(const ViewEncodings&) = delete;
  ViewEncodings& operator=(const ViewEncodings&) = delete;

  // A new version of `kind` was announced: its `format` form is made on the worker,
  // unless a request makes it first. An older version not started yet is dropped.
  void prepare(ViewKind kind, ImageFormat format, std::shared_ptr<const ViewImage> image,
               uint64_t version);

  // The `format` form of version `version` of `kind` (or of a newer one, the only one
  // kept then), `image` being that version: made here when it is neither made nor being
  // made. Null, with why, when it could not be encoded.
  std::shared_ptr<const std::string> get(ViewKind kind, ImageFormat format,
                                         const std::shared_ptr<const ViewImage>& image,
                                         uint64_t version, std::string& why);

  // How many encodings were made, and how many requests wait for one being made (for the
  // tests: each version once, and a request that waits instead of making it again).
  uint64_t made() const;
  int waiting() const;

 private:
  struct Slot {
    ImageFormat format = ImageFormat::kPng;
    uint64_t version = 0;  // of `bytes`
    std::shared_ptr<const std::string> bytes;
    std::weak_ptr<const ViewImage> source;  // the image `bytes` were made of
    uint64_t making = 0;                    // the version being made; 0: none
    uint64_t failed = 0;                    // the last version that could not be encoded, and why
    std::string why;
    uint64_t pending = 0;  // the version prepare() asked for, not started; 0: none
    std::shared_ptr<const ViewImage> pendingImage;
  };

  Slot& slot(ViewKind kind, ImageFormat format);
  // REQUIRES: m_mutex held. When `image` is the one the kept encoding was made of, that
  // encoding is also `version`'s.
  static void sameImageAgain(Slot& s, const std::shared_ptr<const ViewImage>& image,
                             uint64_t version);
  // Makes `version` from `image` with the lock released meanwhile, keeps it when it is
  // newer than the one kept, and wakes the waiters. REQUIRES: `lock` holds m_mutex and
  // nothing is being made in `s`.
  std::shared_ptr<const std::string> make(std::unique_lock<std::mutex>& lock, Slot& s,
                                          std::shared_ptr<const ViewImage> image, uint64_t version,
                                          std::string& why);
  // REQUIRES: m_mutex held. A slot with a version to make and nothing being made; null
  // when none.
  Slot* readyToMake();
  void work();

  Encoder m_encode;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  Slot m_slots[2][2];       // [kind][format]; guarded by m_mutex
  uint64_t m_made = 0;      // guarded by m_mutex
  int m_waiting = 0;        // guarded by m_mutex
  bool m_stopping = false;  // guarded by m_mutex
  std::thread m_worker;
};

}  // namespace tools
}  // namespace fv
