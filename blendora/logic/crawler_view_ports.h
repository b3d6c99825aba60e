// What the crawler-view cycle needs from the outside world: the crawler-select
// component's two request mailboxes and its notice, the component's own three
// mailboxes, the four input ports (image set and position, live and stored) and the two
// output ports it writes. The component implements it with its servants, ports and
// guarded consumers; tests implement it with a fake.
//
// Thread-safety: every member is called on the component's execution thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fv {
namespace blendora {

// The two instances of TakeImageSet: the robot side's live ports or the stored shot that
// the crawler-select component sends.
enum class ImageSource { kLive, kStored };

// One camera image as it arrived, not copied: `pixels` points at `byte_count` bytes that
// stay valid until the next read of the same source.
struct ImageView {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* pixels = nullptr;
  std::size_t byte_count = 0;
};

// Cameras A to D of one set; `count` is how many images the set held (only the first
// four are ever looked at).
struct CameraSetView {
  std::size_t count = 0;
  std::array<ImageView, 4> images;
};

struct GpsFix {
  double latitude = 0.0;
  double longitude = 0.0;
};

// The synthesis mailbox's pair: Param1 the source (1 live, 2 stored), Param2 the key.
struct SynthesisRequest {
  uint32_t source = 0;
  uint32_t key = 0;
};

// The view canvas: 1920 columns x 1000 rows x 3 bytes.
constexpr int kCanvasCols = 1920;
constexpr int kCanvasRows = 1000;
constexpr std::size_t kCanvasBytes = std::size_t(kCanvasCols) * kCanvasRows * 3;

// Every remote method runs the consumer guard first (which writes its own line) and
// returns false when the guard failed or the call raised; true when the call was made,
// with its outputs.
class CrawlerViewPorts {
 public:
  virtual ~CrawlerViewPorts() = default;

  // The crawler-select component (remote).
  virtual bool getCrawlerSelNotice(uint32_t& param1, uint32_t& param2) = 0;
  virtual bool setCrawlerSelNotice(uint32_t param1, uint32_t param2) = 0;
  virtual bool setCrawlerSelReqImageSelect(uint32_t key, uint16_t& result) = 0;
  virtual bool setCrawlerSelReqSlide(uint32_t direction, uint16_t& result) = 0;

  // Own mailboxes (local). A take reads and empties in one step, so a request the client
  // writes meanwhile is never lost: the synthesis pair when its source is not 0, the
  // slide value when it is not 0; otherwise the mailbox stays as it is.
  virtual SynthesisRequest takeSynthesisRequest() = 0;
  virtual uint32_t takeSlideRequest() = 0;
  virtual void setNotice(uint32_t param1, uint32_t param2) = 0;  // no line: the cycle logs
  virtual void resetMailboxes() = 0;

  // Input ports. readImageSet takes the set last received and drops every older unread
  // one; false when nothing was there. readPosition does the same for the position.
  virtual bool imageSetIsNew(ImageSource source) = 0;
  virtual bool readImageSet(ImageSource source, CameraSetView& set) = 0;
  virtual bool positionIsNew(ImageSource source) = 0;
  virtual GpsFix readPosition(ImageSource source) = 0;
  // Drops everything unread on both ports of the source.
  virtual void discardInputs(ImageSource source) = 0;

  // Output ports. viewCanvas is where the view is drawn, kCanvasBytes long, kept by the
  // port from one write to the next (the view is sent from it without a copy).
  virtual uint8_t* viewCanvas() = 0;
  virtual void writeView() = 0;
  virtual void writePosition(const GpsFix& position) = 0;
};

}  // namespace blendora
}  // namespace fv
