// What the stores' scale benchmarks share: the backend they run on, fixtures kept
// under the build folder between runs, medians of rounds in which the measured work
// and its floor take turns (a loaded machine moves both alike), and peak memory.
//
// Flags, taken out of argv before anything else reads it:
//   --backend=sqlite|postgresql   where the catalogues are (default sqlite)
//   --connection=TEXT             the backend's connection string ("store.connection")
//   --rounds=N                    alternated rounds (default 7; the medians are shown)
//   --sizes=A,B,...               the catalogue sizes to run (each benchmark's own list)
//   --fresh                       build the fixtures again
// A fixture is named ("maps-100000"); with sqlite it is that file under the cache
// folder. With postgresql and no --connection it is a database of that name on a private
// server started for the run (bench/support/store_backend.h), made afresh each run;
// with --connection it is the database of that name on the server it names (made by
// its owner beforehand).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/store_backend.h"
#include "stores/logic/catalogue_factory.h"
#include "stores/logic/photo_record.h"

namespace fvbench {

// Photograph `index` of a survey folder as the benchmarks' catalogues hold them: a 4000 x
// 3000 nadir shot of one drone, taken on day `day` of May 2024 at the index's time of day.
inline fv::stores::PhotoRecord surveyPhoto(const std::string& folder, size_t index, int day,
                                           double latitude, double longitude, double altitude) {
  fv::stores::PhotoRecord p;
  p.file_name = "DJI_" + std::to_string(index) + ".jpg";
  p.folder_path = folder;
  p.image_width = 4000;
  p.image_height = 3000;
  p.robot_identifier = "drone01";
  p.camera_no = 1;
  p.latitude = latitude;
  p.longitude = longitude;
  p.altitude = altitude;
  p.pitch = -90;
  char time[32];
  std::snprintf(time, sizeof time, "2024-05-%02d %02zu:%02zu:%02zu", day, index / 3600 % 24,
                index / 60 % 60, index % 60);
  p.shooting_time = time;
  p.shooting_plan_name = "survey";
  return p;
}

struct StoreBenchOptions {
  fv::stores::CatalogueSettings base;
  std::string cache;  // where fixtures are kept
  int rounds = 7;
  std::vector<size_t> sizes;
  bool fresh = false;
};

inline StoreBenchOptions takeStoreBenchOptions(int& argc, char** argv,
                                               std::vector<size_t> default_sizes,
                                               const std::string& cache) {
  StoreBenchOptions o;
  o.sizes = std::move(default_sizes);
  o.cache = cache;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&arg](const char* flag) -> const char* {
      const size_t n = std::char_traits<char>::length(flag);
      return arg.compare(0, n, flag) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const char* v = value("--backend=")) {
      o.base.backend = v;
    } else if (const char* v = value("--connection=")) {
      o.base.connection = v;
    } else if (const char* v = value("--rounds=")) {
      o.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--sizes=")) {
      o.sizes.clear();
      for (const char* p = v; *p != '\0';) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(p, &end, 10);
        if (end == p) break;
        if (n > 0) o.sizes.push_back(static_cast<size_t>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--fresh") {
      o.fresh = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  std::filesystem::create_directories(o.cache);
  return o;
}

inline bool isSqlite(const StoreBenchOptions& o) {
  return o.base.backend == fv::stores::kSqliteBackend;
}

inline fv::stores::CatalogueSettings fixtureSettings(const StoreBenchOptions& o,
                                                     const std::string& name) {
  fv::stores::CatalogueSettings s = o.base;
  s.database = isSqlite(o) ? o.cache + "/" + name + ".sqlite" : name;
  if (!isSqlite(o)) {
    // A later key of a connection string wins: the fixture's own database.
    s.connection = o.base.connection.empty() ? bench::privateDatabase(name)
                                             : o.base.connection + " dbname=" + name;
  }
  return s;
}

// Removes a SQLite fixture so that it is built again; another backend's is emptied by
// its own means (the benchmark then builds on what it finds).
inline void dropFixture(const StoreBenchOptions& o, const std::string& name) {
  if (!isSqlite(o)) return;
  std::error_code ec;
  for (const char* tail : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::remove(o.cache + "/" + name + ".sqlite" + tail, ec);
  }
}

inline double seconds(const std::function<void()>& job) {
  const auto start = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Each job once per round, in turn, for `rounds` rounds: the median seconds of each.
inline std::vector<double> alternate(int rounds, const std::vector<std::function<void()>>& jobs) {
  std::vector<std::vector<double>> times(jobs.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t j = 0; j < jobs.size(); ++j) times[j].push_back(seconds(jobs[j]));
  }
  std::vector<double> medians;
  for (const auto& t : times) medians.push_back(median(t));
  return medians;
}

[[noreturn]] inline void fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), why.c_str());
  std::exit(1);
}

}  // namespace fvbench
