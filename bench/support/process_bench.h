// Pieces shared by the benchmarks that time requests through the real programs: the
// programs' arguments on the shipped configuration at a chosen execution rate, an object
// of this process bound in the private naming service where the configuration sends a
// port, a map of 8 x 8 tiles registered with the map store before it starts, and a
// bounded wait for a condition, one system kept per execution rate and the main that
// ends it before the ORB of this process goes.
//
// Thread-safety: the benchmark's thread only; the working folder is process-wide.
#pragma once

#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/shipped_rates.h"
#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/support/tile_metadata.h"

namespace bench {

// "-f etc/system.conf" with the run's naming service and "c:/" root, then `extra`
// ("-o", "key: value", ...). A rate other than 0 runs every component at it; 0 keeps the
// shipped rates.
inline std::vector<std::string> programArgs(const fvtest::SystemRun& run, const std::string& c,
                                            int rate, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
                                   "-o", "corba.nameservers: " + run.address(),
                                   "-o", "system.c_root: " + c};
  if (rate != 0) {
    const std::string hz = std::to_string(rate);
    args.insert(args.end(), {"-o", "exec_cxt.periodic.rate: " + hz});
    for (const auto& instance : instancesWithOwnRate()) {
      args.insert(args.end(), {"-o", instance + ".exec_cxt.periodic.rate: " + hz});
    }
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

inline bool bind(const fvtest::SystemRun& run, const std::string& path, CORBA::Object_ptr ref) {
  rtm::NamingClient naming(rtm::testing::LocalOrb::orb(), run.address());
  return naming.rebind(path, ref) == rtm::NamingClient::Result::kOk;
}

template <class Interface>
typename Interface::_ptr_type resolve(const fvtest::SystemRun& run, const std::string& path) {
  CORBA::Object_var obj;
  if (fvtest::lookup(run.port(), path, &obj) != fvtest::Lookup::kBound) return Interface::_nil();
  return Interface::_narrow(obj.in());
}

template <class Ready>
bool waitFor(Ready&& ready, fvtest::Ms timeout, std::chrono::microseconds step) {
  const auto deadline = fvtest::Clock::now() + timeout;
  while (!ready()) {
    if (fvtest::Clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Map 1 of the store: a sample photograph cut into 8 x 8 tiles of 256 pixels at level 20,
// as a make-tiles request leaves them, registered by fvstore before the store starts, so
// that a select shows the whole grid (64 tile queries).
inline bool registerMapOf8x8(const fvtest::SystemRun& run, const std::string& c) {
  namespace fs = std::filesystem;
  constexpr uint32_t kX0 = 931226, kY0 = 412845, kZoom = 20, kSide = 8;
  const cv::Mat photo =
      cv::imread(std::string(FV_SOURCE_DIR) + "/data/samples/aerial/fg_irrcrop-europe.jpg");
  if (photo.empty()) return false;
  cv::Mat view;
  cv::resize(photo, view, cv::Size(256 * kSide, 256 * kSide), 0, 0, cv::INTER_AREA);
  const fs::path zoom_folder =
      fs::path(c) / "DBRelateData/MapData/Tile/bench/AerialPhotograph" / std::to_string(kZoom);
  for (uint32_t x = 0; x < kSide; ++x) {
    const fs::path column = zoom_folder / std::to_string(kX0 + x);
    fs::create_directories(column);
    for (uint32_t y = 0; y < kSide; ++y) {
      const cv::Rect cell(static_cast<int>(x) * 256, static_cast<int>(y) * 256, 256, 256);
      if (!cv::imwrite((column / (std::to_string(kY0 + y) + ".png")).string(), view(cell)))
        return false;
    }
  }
  const fs::path metadata = fs::path(c) / "workspace/tmp/MapData.Json";
  fs::create_directories(metadata.parent_path());
  std::ofstream(metadata) << fvtest::tileMetadata("bench", "bench", kZoom, kX0, kY0, kSide, kSide);
  std::vector<std::string> args = programArgs(run, c, 10, {"register-tiles"});
  fvtest::ChildProcess tool(std::string(FV_BIN_DIR) + "/fvstore", args, run.dir() + "/fvstore.err");
  return tool.wait(fvtest::Ms(30000)) == 0;
}

// One system at a time, kept across the benchmarks of one rate: a new rate ends the
// running system before starting the next.
template <class System>
class SystemPerRate {
 public:
  // The system at rate, or nullptr when its programs did not start.
  System* at(int rate) {
    if (!m_system || m_rate != rate) {
      m_system.reset();
      m_system = std::make_unique<System>(rate);
      m_rate = rate;
    }
    return m_system->ok() ? m_system.get() : nullptr;
  }
  void end() {
    m_system.reset();
    m_rate = 0;
  }

 private:
  std::unique_ptr<System> m_system;
  int m_rate = 0;
};

// The benchmarks' main: runs them, then end() ends the kept system, before the ORB of
// this process goes.
template <class End>
int runBenchmarks(int argc, char** argv, End&& end) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  end();
  return 0;
}

}  // namespace bench
