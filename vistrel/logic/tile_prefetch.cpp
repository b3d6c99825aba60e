#include "vistrel/logic/tile_prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "vistrel/logic/map_composer.h"

namespace fv {
namespace vistrel {

namespace {

// A tile takes some 1.5 ms to read and decode where its records come 0.2 ms apart:
// half the cores, so the other components keep theirs.
constexpr unsigned kMaxWorkers = 8;

}  // namespace

class TilePrefetch::Work {
 public:
  Work() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(kMaxWorkers, std::max(1u, cores / 2));
    // Fewer threads (none at all) only leave more tiles for finish(), which decodes the
    // rest on every core.
    try {
      for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
    }
  }

  ~Work() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  // After it no worker touches the tiles until the next hand().
  void drop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_idle.wait(lock, [this] { return m_running == 0; });
    m_tiles.clear();
    m_layout = MapLayout();
    m_added = 0;
    m_spoiled = true;
  }

  void start(uint32_t columns, uint32_t rows, uint32_t map_kind) {
    drop();
    m_columns = columns;
    m_rows = rows;
    m_kind = map_kind;
    // Sized once: the workers hold references into it.
    m_tiles.resize(static_cast<size_t>(columns) * rows);
    m_spoiled = m_tiles.empty();
  }

  void add(const MapDBAddData& record) {
    if (m_spoiled) return;
    if (m_added >= m_tiles.size()) {
      drop();
      return;
    }
    const size_t index = m_added++;
    m_tiles[index] = resolveTile(record, m_kind);
    // The layout comes from the first tile's file, so that one is read here, before any
    // tile is decoded into the map.
    if (index == 0) {
      readTileFile(m_tiles[0]);
      m_layout = layOutMap(m_tiles[0].bytes, m_columns, m_rows);
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(index);
    }
    m_wake.notify_one();
  }

  bool finish(uint32_t columns, uint32_t rows, uint32_t map_kind, cv::Mat& image,
              fv::Status& composed) {
    const bool complete = !m_spoiled && columns == m_columns && rows == m_rows &&
                          map_kind == m_kind && m_added == m_tiles.size();
    if (!complete) {
      drop();
      return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The tiles not yet taken go on every core, as in the one-shot composition.
    const std::vector<size_t> rest(m_queue.begin(), m_queue.end());
    m_queue.clear();
    lock.unlock();
    cv::parallel_for_(cv::Range(0, static_cast<int>(rest.size())), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) prepare(rest[static_cast<size_t>(i)]);
    });
    lock.lock();
    m_idle.wait(lock, [this] { return m_running == 0; });
    lock.unlock();
    composed = finishMapImage(m_tiles, m_columns, m_rows, m_layout, image);
    drop();
    return true;
  }

 private:
  void prepare(size_t index) {
    PreparedTile& tile = m_tiles[index];
    if (index != 0) readTileFile(tile);
    decodePreparedTile(tile, index, m_layout);
  }

  void serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      const size_t index = m_queue.front();
      m_queue.pop_front();
      ++m_running;
      lock.unlock();
      prepare(index);
      lock.lock();
      if (--m_running == 0) m_idle.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a tile queued, or stopping
  std::condition_variable m_idle;  // no tile being prepared
  std::deque<size_t> m_queue;      // under m_mutex
  unsigned m_running = 0;          // under m_mutex
  bool m_stopping = false;         // under m_mutex
  std::vector<std::thread> m_threads;

  // The calling thread's; a worker reaches only the tile it took off the queue and
  // reads the layout, both settled before that tile was queued.
  std::vector<PreparedTile> m_tiles;
  MapLayout m_layout;
  uint32_t m_columns = 0, m_rows = 0, m_kind = 0;
  size_t m_added = 0;
  bool m_spoiled = true;
};

TilePrefetch::TilePrefetch() = default;
TilePrefetch::~TilePrefetch() = default;
TilePrefetch::TilePrefetch(const TilePrefetch&) {}

TilePrefetch& TilePrefetch::operator=(const TilePrefetch& other) {
  if (this != &other) cancel();
  return *this;
}

void TilePrefetch::start(uint32_t columns, uint32_t rows, uint32_t map_kind) {
  if (!m_work) m_work = std::make_unique<Work>();
  m_work->start(columns, rows, map_kind);
}

void TilePrefetch::add(const MapDBAddData& record) {
  if (m_work) m_work->add(record);
}

void TilePrefetch::cancel() {
  if (m_work) m_work->drop();
}

bool TilePrefetch::finish(uint32_t columns, uint32_t rows, uint32_t map_kind, cv::Mat& image,
                          fv::Status& composed) {
  return m_work && m_work->finish(columns, rows, map_kind, image, composed);
}

}  // namespace vistrel
}  // namespace fv
