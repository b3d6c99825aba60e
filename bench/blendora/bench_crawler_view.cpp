// One crawler-view composition: four 1280 x 960 camera images, as they lie in the
// in-port's last value, fitted to 426 x 320 and placed on the 1920 x 1000 canvas, and
// the canvas written to the view's out-port. Beside it, in the same run, a bare
// single-threaded OpenCV loop of the same work done the plain way (each image copied
// into a slot, resized into another, copied onto a canvas, the canvas copied into the
// out-port's value). The goal is a composition of at most 1 ms.
//
//   bench_crawler_view [benchmark flags]
//
// The out-port has no reader here: what a write costs on the wire is the transport's
// (bench/rtm), the same for both.
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/OutPort.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "blendora/logic/view_synthesis.h"
#include "common/log.h"

namespace {

using namespace fv::blendora;

RTC::MultiCameraImages cameraSet() {
  RTC::MultiCameraImages set;
  set.data.length(4);
  cv::RNG rng(7);
  for (CORBA::ULong i = 0; i < 4; ++i) {
    RTC::CameraImage& image = set.data[i];
    image.width = 1280;
    image.height = 960;
    image.pixels.length(1280 * 960 * 3);
    cv::Mat view(960, 1280, CV_8UC3, image.pixels.get_buffer());
    rng.fill(view, cv::RNG::UNIFORM, 0, 256);
  }
  return set;
}

// The component's view of the ports, on a real out-port, with a live set that is new
// at every take.
class BenchPorts : public CrawlerViewPorts {
 public:
  BenchPorts() : m_set(cameraSet()), m_out("outCrawlerViewImage", m_view) {
    m_view.width = kCanvasCols;
    m_view.height = kCanvasRows;
    m_view.pixels.length(kCanvasBytes);
  }
  bool getCrawlerSelNotice(uint32_t&, uint32_t&) override { return false; }
  bool setCrawlerSelNotice(uint32_t, uint32_t) override { return false; }
  bool setCrawlerSelReqImageSelect(uint32_t, uint16_t&) override { return false; }
  bool setCrawlerSelReqSlide(uint32_t, uint16_t&) override { return false; }
  SynthesisRequest takeSynthesisRequest() override { return {}; }
  uint32_t takeSlideRequest() override { return 0; }
  void setNotice(uint32_t, uint32_t) override {}
  void resetMailboxes() override {}
  bool imageSetIsNew(ImageSource) override { return true; }
  bool readImageSet(ImageSource, CameraSetView& set) override {
    set.count = 4;
    for (CORBA::ULong i = 0; i < 4; ++i) {
      const RTC::CameraImage& image = m_set.data[i];
      set.images[i] =
          ImageView{image.width, image.height, image.pixels.get_buffer(), image.pixels.length()};
    }
    return true;
  }
  bool positionIsNew(ImageSource) override { return false; }
  GpsFix readPosition(ImageSource) override { return {}; }
  void discardInputs(ImageSource) override {}
  uint8_t* viewCanvas() override { return m_view.pixels.get_buffer(); }
  void writeView() override { m_out.write(); }
  void writePosition(const GpsFix&) override {}

  const RTC::MultiCameraImages& set() const { return m_set; }
  RTC::CameraImage& view() { return m_view; }
  RTC::OutPort<RTC::CameraImage>& out() { return m_out; }

 private:
  RTC::MultiCameraImages m_set;
  RTC::CameraImage m_view;
  RTC::OutPort<RTC::CameraImage> m_out;
};

void composition(benchmark::State& state) {
  const int previous = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(state.range(0)));
  std::ostringstream quiet;
  fv::setLogStream(&quiet);
  BenchPorts ports;
  ViewParams params;
  ViewSynthesis synthesis(ports, params);
  for (auto _ : state) {
    if (synthesis.TakeImageSet(ImageSource::kLive).code != 0) state.SkipWithError("take failed");
    synthesis.ComposeView();
    benchmark::DoNotOptimize(ports.view().pixels.get_buffer());
  }
  fv::setLogStream(nullptr);
  cv::setNumThreads(previous);
}

// The same work the plain way, on one thread.
void bareOpenCvLoop(benchmark::State& state) {
  const int previous = cv::getNumThreads();
  cv::setNumThreads(1);
  BenchPorts ports;
  const int xs[] = {640, 1280, 640, 0}, ys[] = {20, 340, 660, 340};
  for (auto _ : state) {
    cv::Mat canvas(kCanvasRows, kCanvasCols, CV_8UC3, cv::Scalar::all(205));
    for (CORBA::ULong i = 0; i < 4; ++i) {
      const RTC::CameraImage& image = ports.set().data[i];
      cv::Mat slot(image.height, image.width, CV_8UC3);
      std::memcpy(slot.data, image.pixels.get_buffer(), image.pixels.length());
      cv::Mat fitted;
      cv::resize(slot, fitted, cv::Size(426, 320), 0, 0, cv::INTER_LINEAR);
      fitted.copyTo(canvas(cv::Rect(xs[i], ys[i], 426, 320)));
    }
    std::memcpy(ports.view().pixels.get_buffer(), canvas.data, kCanvasBytes);
    ports.out().write();
    benchmark::DoNotOptimize(ports.view().pixels.get_buffer());
  }
  cv::setNumThreads(previous);
}

BENCHMARK(composition)->Arg(1)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);
BENCHMARK(composition)->Arg(4)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);
BENCHMARK(composition)->Arg(15)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);
BENCHMARK(bareOpenCvLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
