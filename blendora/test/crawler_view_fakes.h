// Test stand-ins for the crawler-view component: a fake of its outside world with
// switches, and the camera images the tests feed it.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "blendora/logic/crawler_view_ports.h"
#include "common/mailbox.h"
#include "tests/support/port_fakes.h"

namespace fv {
namespace blendora {
namespace test {

// One camera image as the robot side or the crawler-select component would send it.
struct TestImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// A cols x rows image whose every pixel differs from its neighbours (so a misplaced or
// wrongly scaled copy shows), seeded so that the four cameras differ.
inline TestImage patternImage(int cols, int rows, int seed) {
  TestImage image{static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), {}};
  image.pixels.resize(std::size_t(cols) * rows * 3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      uint8_t* p = &image.pixels[(std::size_t(y) * cols + x) * 3];
      p[0] = static_cast<uint8_t>(x * 7 + seed * 50);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 30);
      p[2] = static_cast<uint8_t>((x + y) * 3 + seed * 70);
    }
  }
  return image;
}

inline cv::Mat matOf(const TestImage& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                 const_cast<uint8_t*>(image.pixels.data()))
      .clone();
}

using ImageSet = std::vector<TestImage>;

// Ports of one source: the sets and positions written and not read yet, newest last,
// and the value last read (which the views handed out point into).
struct FakeSource {
  std::vector<ImageSet> sets;
  std::vector<GpsFix> positions;
  ImageSet last_read;
  int reads = 0;
};

class FakeCrawlerViewPorts : public CrawlerViewPorts {
 public:
  // The crawler-select component's notice mailbox and its answers to the forwards.
  fvtest::FakeNotice selNotice;
  fvtest::FakeRequest<uint32_t> selectRequest, slideRequest;

  // The component's own mailboxes.
  SynthesisRequest synthesis;
  uint32_t slide = 0;
  std::vector<fv::NoticePair> notices;  // every notice posted, in order
  int resets = 0;

  FakeSource live, stored;

  // What left on the output ports.
  std::vector<uint8_t> canvas = std::vector<uint8_t>(kCanvasBytes, 0);
  std::vector<cv::Mat> views;
  std::vector<GpsFix> positionsSent;

  FakeSource& of(ImageSource s) { return s == ImageSource::kLive ? live : stored; }

  bool getCrawlerSelNotice(uint32_t& param1, uint32_t& param2) override {
    return selNotice.get(param1, param2);
  }
  bool setCrawlerSelNotice(uint32_t param1, uint32_t param2) override {
    return selNotice.set(param1, param2);
  }
  bool setCrawlerSelReqImageSelect(uint32_t key, uint16_t& result) override {
    return selectRequest.call(key, result);
  }
  bool setCrawlerSelReqSlide(uint32_t direction, uint16_t& result) override {
    return slideRequest.call(direction, result);
  }
  SynthesisRequest takeSynthesisRequest() override {
    const SynthesisRequest r = synthesis;
    if (r.source != 0) synthesis = SynthesisRequest();
    return r;
  }
  uint32_t takeSlideRequest() override {
    const uint32_t v = slide;
    slide = 0;
    return v;
  }
  void setNotice(uint32_t param1, uint32_t param2) override { notices.push_back({param1, param2}); }
  void resetMailboxes() override {
    ++resets;
    synthesis = SynthesisRequest();
    slide = 0;
  }
  bool imageSetIsNew(ImageSource s) override { return !of(s).sets.empty(); }
  bool readImageSet(ImageSource s, CameraSetView& set) override {
    FakeSource& src = of(s);
    if (src.sets.empty()) return false;
    ++src.reads;
    src.last_read = src.sets.back();
    src.sets.clear();
    set = CameraSetView();
    set.count = src.last_read.size();
    for (std::size_t i = 0; i < src.last_read.size() && i < 4; ++i) {
      const TestImage& image = src.last_read[i];
      set.images[i] =
          ImageView{image.width, image.height, image.pixels.data(), image.pixels.size()};
    }
    return true;
  }
  bool positionIsNew(ImageSource s) override { return !of(s).positions.empty(); }
  GpsFix readPosition(ImageSource s) override {
    const GpsFix fix = of(s).positions.back();
    of(s).positions.clear();
    return fix;
  }
  void discardInputs(ImageSource s) override {
    of(s).sets.clear();
    of(s).positions.clear();
  }
  uint8_t* viewCanvas() override { return canvas.data(); }
  void writeView() override {
    views.push_back(cv::Mat(kCanvasRows, kCanvasCols, CV_8UC3, canvas.data()).clone());
  }
  void writePosition(const GpsFix& position) override { positionsSent.push_back(position); }

  // A set of four images of the given sizes (columns, rows), camera i seeded with i.
  static ImageSet fourImages(int cols, int rows) {
    return {patternImage(cols, rows, 0), patternImage(cols, rows, 1), patternImage(cols, rows, 2),
            patternImage(cols, rows, 3)};
  }
};

}  // namespace test
}  // namespace blendora
}  // namespace fv
