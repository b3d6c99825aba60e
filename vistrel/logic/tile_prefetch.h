// The tiles of a view read and decoded while its records still come: each record judged
// valid hands its tile to a few threads of the prefetch's own, so that when the last
// record arrives only the last tiles remain. The image and the line are those of
// composeMapImage for the same records: the same steps, only the last one (the judging
// in view order) waits for the last record.
//
// Pending work is not part of a view's value: a copy starts with none, and an assignment
// drops the target's. Work is dropped (queued tiles forgotten, running ones waited for,
// each a bounded file read and decode) whenever a window starts again, the view is
// reset, assigned or destroyed, or the caller cancels. The tiles' buffers are the
// prefetch's own, never the view's records.
//
// Thread-safety: one calling thread (the view's); the workers touch only the tiles they
// are handed.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

#include "common/status.h"
#include "vistrel/logic/map_data_reading.h"

namespace fv {
namespace vistrel {

class TilePrefetch {
 public:
  TilePrefetch();
  ~TilePrefetch();
  TilePrefetch(const TilePrefetch&);
  TilePrefetch& operator=(const TilePrefetch&);

  // Drops any pending work and expects the records of a `columns` x `rows` window.
  void start(uint32_t columns, uint32_t rows, uint32_t map_kind);
  // The next record of the window, in view order; beyond the window it spoils the
  // prefetch (finish then declines).
  void add(const MapDBAddData& record);
  // Drops any pending work.
  void cancel();
  // When every tile of a `columns` x `rows` window of `map_kind` was added: waits for
  // the rest of the work (helping with it), composes as composeMapImage does, and sets
  // `composed`. Otherwise false and nothing composed. Either way the work is gone after.
  bool finish(uint32_t columns, uint32_t rows, uint32_t map_kind, cv::Mat& image,
              fv::Status& composed);

 private:
  class Work;
  std::unique_ptr<Work> m_work;  // made on the first start
};

}  // namespace vistrel
}  // namespace fv
