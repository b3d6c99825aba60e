// The crawler view: one set of four camera images taken from the live or the stored
// ports, each fitted into the 640 x 320 box and drawn at its configured place on the
// light-grey 1920 x 1000 canvas, sent with the position of the set.
//
// A camera slot does not copy its image: it keeps the image as it arrived (a view into
// the input port's last value) with its fitted size, and ComposeView resizes it straight
// into the canvas, which is the output port's own buffer. So a composition reads each
// input once and writes each canvas byte once, and the view leaves without a copy.
//
// Drawing never writes outside the canvas: a camera placed partly outside (a fitted
// image wider than 640 columns, or a corner outside the parameters' ranges) is clipped
// to the canvas, the part inside drawn as it would be on a larger canvas.
//
// Thread-safety: used by the component's execution thread only, like its ports.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "blendora/logic/crawler_view_ports.h"
#include "blendora/logic/view_params.h"
#include "common/status.h"

namespace fv {
namespace blendora {

// The box every camera image is fitted into.
constexpr int kBoxCols = 640;
constexpr int kBoxRows = 320;

// The fitted size (columns, rows) of an image of `cols` x `rows`: the height decides
// whenever it exceeds the box, the width only when the height fits; each side is the
// scaled side in double precision truncated toward zero. An image inside the box keeps
// its size.
cv::Size fittedSize(int cols, int rows);

struct CameraSlot {
  ImageView image;  // no image yet when image.pixels is null
  cv::Size fitted;
};

struct ViewPosition {
  double latitude = 0.0;
  double longitude = 0.0;
};

// What TakeImageSet did, and the line it has for the caller to write.
struct TakeResult {
  uint16_t code = 0;  // ViewSynthesis::kTaken, kUnusable or kNoNewSet
  // Fails, with its line, for kUnusable and kNoNewSet.
  fv::Status status;
  // kTaken with a position whose latitude or longitude is 0: the line that says so.
  std::string position_warning;
};

// Writes the line of a take, when it has one; the cycle calls it right after the take.
void writeTakeLine(const TakeResult& taken);

class ViewSynthesis {
 public:
  // TakeImageSet results.
  enum : uint16_t { kTaken = 0, kUnusable = 1, kNoNewSet = 2 };

  ViewSynthesis(CrawlerViewPorts& ports, const ViewParams& params);

  // Takes the set last received on the source's ports. kNoNewSet with the no-change
  // line when none has arrived; kUnusable with the broken-image line when the set holds
  // fewer than four images or one of its first four has a zero size or a byte count
  // other than width x height x 3 (the slots are then left empty, nothing is drawn from
  // them), or with the resize line when one would fit to nothing. kTaken: the four slots
  // hold the new images, and the view position the new position when one has arrived
  // (with its warning when it is not valid). The take writes no line itself.
  TakeResult TakeImageSet(ImageSource source);
  // Fits slot i (0 = A to 3 = D) into the box; fails with "[error]Image resize error!! =
  // i" when the fitted image would be empty.
  fv::Status FitImage(int i);
  // Fills the canvas, draws each camera whose display parameter is "On" (A first, a later
  // camera over an earlier one), writes the view, and the position when both of its
  // values differ from 0.
  void ComposeView();

  // The view position back to 0, 0; the slots keep their images.
  void resetPosition() { m_position = ViewPosition(); }
  const CameraSlot& slot(int i) const { return m_slots[i]; }
  const ViewPosition& position() const { return m_position; }

 private:
  void clearSlots();
  void draw(cv::Mat& canvas, int i);
  // True when every shown image lies wholly on the canvas and none overlaps another.
  bool drawnApart(const int* shown, int count) const;

  CrawlerViewPorts& m_ports;
  const ViewParams& m_params;
  std::array<CameraSlot, 4> m_slots;
  ViewPosition m_position;
  cv::Mat m_clipped;  // a fitted image that is only partly on the canvas
};

}  // namespace blendora
}  // namespace fv
