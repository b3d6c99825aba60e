// The 4000 x 3000 photograph of the tile benchmarks, made from the sample textures, so
// that bench_tile_job (the tile job alone) and bench_make_tiles (the same job through
// the programs) time the same picture.
//
// Thread-safety: a function of the files it reads.
#pragma once

#include <algorithm>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// Pastes the first four 2048 x 2048 textures "fg_*.jpg" of `dir` (in name order), each
// cropped to 2000 x 1500, as the quarters of `photo` (4000 x 3000, 8-bit BGR); a quarter
// without a texture keeps what `photo` held. Returns how many it pasted; `source` (may
// be null) gets their file names.
inline int pasteTextures(const std::string& dir, cv::Mat& photo, std::string* source) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("fg_", 0) == 0 && it->path().extension() == ".jpg") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  int q = 0;
  for (const fs::path& f : files) {
    const cv::Mat t = cv::imread(f.string(), cv::IMREAD_COLOR);
    if (t.cols < 2000 || t.rows < 1500) continue;  // the 2048 x 2048 textures only
    t(cv::Rect(0, 0, 2000, 1500))
        .copyTo(photo(cv::Rect((q % 2) * 2000, (q / 2) * 1500, 2000, 1500)));
    if (source != nullptr) *source += (q ? ", " : "") + f.filename().string();
    if (++q == 4) break;
  }
  return q;
}

}  // namespace bench
