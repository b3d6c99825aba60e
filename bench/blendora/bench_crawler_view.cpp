// One crawler-view composition: four 1280 x 960 camera images, as they lie in the
// in-port's last value, fitted to 426 x 320 and placed on the 1920 x 1000 canvas, and
// the canvas written to the view's out-port. Beside it, in the same run, the floor: a
// plain single-threaded OpenCV loop over the same pixels without a copy the work does
// not need (the canvas is the out-port's value, each image is resized from the
// in-port's bytes straight into its place, then the out-port is written). Each
// composition prints its ratio to that floor. The goal is a composition of at most 1 ms.
//
//   bench_crawler_view [benchmark flags]
//
// The out-port has no reader here: what a write costs on the wire is the transport's
// (bench/rtm), the same for both.
#include <benchmark/benchmark.h>
#include <rtm/DataTypes.h>
#include <rtm/OutPort.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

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

// The floor: the same pixels on one thread, nothing copied twice. The canvas is the
// out-port's own buffer and each camera image is read where the in-port keeps it.
void floorLoop(benchmark::State& state) {
  const int previous = cv::getNumThreads();
  cv::setNumThreads(1);
  BenchPorts ports;
  const int xs[] = {640, 1280, 640, 0}, ys[] = {20, 340, 660, 340};
  for (auto _ : state) {
    cv::Mat canvas(kCanvasRows, kCanvasCols, CV_8UC3, ports.view().pixels.get_buffer());
    canvas.setTo(cv::Scalar::all(205));
    for (CORBA::ULong i = 0; i < 4; ++i) {
      const RTC::CameraImage& image = ports.set().data[i];
      const cv::Mat source(image.height, image.width, CV_8UC3,
                           const_cast<CORBA::Octet*>(image.pixels.get_buffer()));
      cv::Mat place = canvas(cv::Rect(xs[i], ys[i], 426, 320));
      cv::resize(source, place, place.size(), 0, 0, cv::INTER_LINEAR);
    }
    ports.out().write();
    benchmark::DoNotOptimize(ports.view().pixels.get_buffer());
  }
  cv::setNumThreads(previous);
}

// The floor runs first and again between the compositions, so that each ratio compares
// runs made under the same load.
BENCHMARK(floorLoop)->Name("floor")->Unit(benchmark::kMillisecond);
BENCHMARK(composition)->Arg(1)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);
BENCHMARK(floorLoop)->Name("floor")->Unit(benchmark::kMillisecond);
BENCHMARK(composition)->Arg(4)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);
BENCHMARK(floorLoop)->Name("floor")->Unit(benchmark::kMillisecond);
BENCHMARK(composition)->Arg(15)->ArgName("opencv_threads")->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then each composition against the floor run just before it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
      const double ms = r.GetAdjustedRealTime();
      if (r.benchmark_name().rfind("floor", 0) == 0) {
        m_floor = ms;
      } else if (m_floor > 0) {
        char line[200];
        std::snprintf(line, sizeof line, "%s: %.3f ms, floor %.3f ms: composition / floor = %.3f",
                      r.benchmark_name().c_str(), ms, m_floor, ms / m_floor);
        m_lines.push_back(line);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& line : m_lines) std::printf("%s\n", line.c_str());
  }

 private:
  double m_floor = 0;
  std::vector<std::string> m_lines;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
