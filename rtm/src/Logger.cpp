/*
 * Writes time-stamped lines to an optional log file, both for the layer and for omniORB, whose log
 * callback leads here. Configuring opens or closes the file under a mutex, and an atomic flag
 * mirrors whether it is open, so callers can skip work without locking.
 */
#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <omniORB4/CORBA.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/OrbOptions.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace rtm {
namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;
std::atomic<bool> g_enabled{false};

void omniOrbLog(const char* text) {
  if (!g_enabled.load()) return;
  // The trailing newlines go because write ends the line itself.
  std::string line = text ? text : "";
  while (!line.empty() && line.back() == '\n') line.pop_back();
  Logger::write(line);
}

}  // namespace

void Logger::configure(const coil::Properties& config) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file != nullptr) {
    std::fclose(g_file);
    g_file = nullptr;
  }
  g_enabled = false;
  if (!coil::isTrue(layerSetting(config, "logger.enable"))) return;
  std::string name = config.getProperty("logger.file_name");
  // The process id keeps programs in one directory apart: process 4711 appends to rtm_4711.log.
  if (name.empty()) name = "rtm_" + std::to_string(::getpid()) + ".log";
  g_file = std::fopen(name.c_str(), "a");
  g_enabled = g_file != nullptr;
}

bool Logger::enabled() { return g_enabled.load(std::memory_order_relaxed); }

void Logger::write(const std::string& line) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The part within the second: 12007 ms gives 7, printed as .007.
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Checked again under the lock, as configure may have closed the file since the caller read the
  // flag.
  if (g_file == nullptr) return;
  std::fprintf(g_file, "%s.%03ld %s\n", stamp, ms, line.c_str());
  std::fflush(g_file);
}

void Logger::console(const std::string& line) {
  write(line);
  // One write of the whole line, so that it never cuts into a component's line.
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Logger::captureOmniOrbLog() { omniORB::setLogFunction(&omniOrbLog); }

}  // namespace rtm
