// The photograph's decode on several cores, equal to libjpeg's own row by row decode.
//
// Only the entropy-coded data has to be read in order. One thread reads it into
// libjpeg's coefficient arrays (jpeg_read_coefficients); as each row of MCUs comes,
// bands of them are turned into pixels on other threads by decodeCoefficients(), which
// is libjpeg's decoder fed with those coefficients. The upsampling of a row blends the
// chroma rows beside it, so a band is decoded with one MCU row of context above and
// below, and those rows are left to the neighbouring bands.
//
// libjpeg's internal header gives the coefficient arrays as they are being filled; it
// is part of the library's long-fixed version 6.2 ABI.
#include "common/jpeg/jpeg_detail.h"

// libjpeg's internal header needs its public one first.
#include <jerror.h>
#include <jpegint.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fv {
namespace jpeg_detail {

namespace {

using Bytes = std::vector<uchar>;

// MCU rows a band keeps: its two rows of context cost a quarter more inverse DCT, and
// the last band, decoded after the entropy-coded data ends, stays short.
constexpr int kBandMcuRows = 8;

using jpeg_detail::be16;

// The offsets of the SOF's height and of the end of the first SOS segment; false for
// anything but a plain sequential frame (the caller's decoder checks the rest).
bool findFrame(const Bytes& d, size_t& sofHeight, size_t& scanData) {
  const size_t n = d.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t pos = 2;
  sofHeight = 0;
  for (;;) {
    if (pos + 4 > n || d[pos] != 0xFF) return false;
    const uchar marker = d[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    const size_t len = be16(&d[pos + 2]);
    if (len < 2 || pos + 2 + len > n) return false;
    if (marker == 0xC0 || marker == 0xC1) {
      if (len < 8) return false;
      sofHeight = pos + 5;
    } else if (marker == 0xDA) {
      if (sofHeight == 0) return false;
      scanData = pos + 2 + len;
      return true;
    }
    pos += 2 + len;
  }
}

// MCU rows of coefficients held at once: a band needs ten of them, the three band
// decoders some thirty between them; the rest lets the entropy thread run ahead.
constexpr int kRingMcuRows = 48;

// libjpeg's coefficient arrays, as a ring of kRingMcuRows MCU rows in memory kept from
// one photograph to the next (9 MB for 4000 x 3000 where whole arrays would be 36 MB).
// Fresh arrays would also cost the entropy thread thousands of page faults, each
// waiting behind the other cores' own mappings. The ring is zeroed on all cores before
// the read, as the arrays' first access would zero it; a row the decode is done with is
// zeroed by the band decoders before the entropy thread writes its slot again, and that
// thread waits in its access to a slot until it is.
class CoefficientStore {
 public:
  // Blocks until the slot of MCU row `row` may be written; false when it never will be.
  using WaitFree = std::function<bool(int row)>;

  // Takes over the coefficient arrays of `cinfo`, before anything asks for one.
  void attach(j_decompress_ptr cinfo, WaitFree waitFree) {
    m_count = 0;
    m_waitFree = std::move(waitFree);
    m_realize = cinfo->mem->realize_virt_arrays;
    cinfo->mem->request_virt_barray = request;
    cinfo->mem->realize_virt_arrays = realize;
    cinfo->mem->access_virt_barray = access;
    cinfo->client_data = this;
  }

 private:
  struct Array {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;               // block rows of the whole image
    JDIMENSION perMcu = 0;             // block rows to an MCU row
    JDIMENSION slots = 0;              // MCU rows held
    std::vector<JBLOCKROW> rowStarts;  // of the slots' block rows
  };

  static CoefficientStore& of(j_common_ptr c) {
    return *static_cast<CoefficientStore*>(c->client_data);
  }

  // libjpeg asks for each component's array with the block rows of an MCU row as its
  // most rows accessed at once.
  static jvirt_barray_ptr request(j_common_ptr c, int, boolean, JDIMENSION blocksPerRow,
                                  JDIMENSION rows, JDIMENSION perMcu) {
    CoefficientStore& store = of(c);
    if (store.m_count >= MAX_COMPONENTS || perMcu == 0 || rows % perMcu != 0) {
      ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    }
    Array& a = store.m_arrays[store.m_count++];
    a.blocksPerRow = blocksPerRow;
    a.rows = rows;
    a.perMcu = perMcu;
    a.slots = std::min<JDIMENSION>(kRingMcuRows, rows / perMcu);
    return reinterpret_cast<jvirt_barray_ptr>(&a);
  }

  static void realize(j_common_ptr c) {
    CoefficientStore& store = of(c);
    store.m_realize(c);  // any sample arrays stay libjpeg's
    size_t blocks = 0;
    for (int i = 0; i < store.m_count; ++i) {
      const Array& a = store.m_arrays[i];
      blocks += static_cast<size_t>(a.blocksPerRow) * a.slots * a.perMcu;
    }
    if (store.m_coefficients.size() < blocks * DCTSIZE2) {
      store.m_coefficients.resize(blocks * DCTSIZE2);
    }
    JBLOCK* base = reinterpret_cast<JBLOCK*>(store.m_coefficients.data());
    constexpr size_t kPiece = 4096;  // blocks of 128 bytes
    cv::parallel_for_(cv::Range(0, static_cast<int>((blocks + kPiece - 1) / kPiece)),
                      [&](const cv::Range& r) {
                        const size_t from = static_cast<size_t>(r.start) * kPiece;
                        const size_t to = std::min(blocks, static_cast<size_t>(r.end) * kPiece);
                        std::memset(base + from, 0, (to - from) * sizeof(JBLOCK));
                      });
    for (int i = 0; i < store.m_count; ++i) {
      Array& a = store.m_arrays[i];
      const JDIMENSION rows = a.slots * a.perMcu;
      a.rowStarts.resize(rows);
      for (JDIMENSION row = 0; row < rows; ++row) a.rowStarts[row] = base + row * a.blocksPerRow;
      base += static_cast<size_t>(a.blocksPerRow) * rows;
    }
  }

  // The entropy decoder writes one MCU row at a time, and the rows it has written are
  // read back as it goes; nothing else is asked for.
  static JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION first, JDIMENSION rows,
                            boolean writable) {
    CoefficientStore& store = of(c);
    Array& a = *reinterpret_cast<Array*>(ptr);
    const JDIMENSION row = first / a.perMcu;
    if (first % a.perMcu != 0 || rows > a.perMcu || first + rows > a.rows ||
        a.rowStarts.size() != a.slots * a.perMcu) {
      ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (writable && !store.m_waitFree(static_cast<int>(row))) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    return a.rowStarts.data() + (row % a.slots) * a.perMcu;
  }

  int m_count = 0;
  Array m_arrays[MAX_COMPONENTS];
  WaitFree m_waitFree;
  void (*m_realize)(j_common_ptr) = nullptr;
  std::vector<JCOEF> m_coefficients;  // DCTSIZE2 to a block
};

// What the band decoders share: the coefficient rows read so far, the bands taken and
// done. The entropy thread publishes rows; workers take bands whose rows (with the
// row of context below) have all come.
class BandPool {
 public:
  BandPool(const Bytes& d, cv::Mat& image) : m_file(d), m_image(image) {}
  ~BandPool() { stop(); }
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // REQUIRES: called once, before any publish().
  void start(const jpeg_decompress_struct& cinfo, size_t sofHeight, size_t scanData) {
    m_sofHeight = sofHeight;
    m_scanData = scanData;
    m_mcuRows = static_cast<int>(cinfo.total_iMCU_rows);
    m_mcuHeight = cinfo.max_v_samp_factor * DCTSIZE;
    m_colorSpace = cinfo.jpeg_color_space;
    // The header alone does not set MCUs_per_row yet: the scan's MCUs are the frame's.
    const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
    m_mcusPerRow = static_cast<int>((cinfo.image_width + mcuWidth - 1) / mcuWidth);
    m_components = cinfo.num_components;
    for (int ci = 0; ci < m_components; ++ci) {
      m_vSamp[ci] = cinfo.comp_info[ci].v_samp_factor;
      m_blocksPerRow[ci] = static_cast<size_t>(m_mcusPerRow) * cinfo.comp_info[ci].h_samp_factor;
      m_blockRows[ci].assign(static_cast<size_t>(m_mcuRows * m_vSamp[ci]), nullptr);
    }
    m_bands = (m_mcuRows + kBandMcuRows - 1) / kBandMcuRows;
    m_bandDone.assign(static_cast<size_t>(m_bands), 0);
    const int workers = std::max(1, std::min(kJpegDecodeWorkers, m_bands));
    for (int i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
  }

  // On the entropy thread: the block rows of MCU row `row` of component `ci`.
  void setRows(int ci, int row, JBLOCKARRAY rows) {
    for (int i = 0; i < m_vSamp[ci]; ++i) m_blockRows[ci][row * m_vSamp[ci] + i] = rows[i];
  }
  int vSamp(int ci) const { return m_vSamp[ci]; }
  int components() const { return m_components; }

  // MCU rows [0, rows) are read. The workers are woken only when that makes a band
  // ready: waking them for every row would take the entropy thread's core from it.
  void publish(int rows) {
    bool ready = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ready = bandsReady(rows) > bandsReady(m_published);
      m_published = rows;
    }
    if (ready) m_changed.notify_all();
  }

  // The pixel rows [0, n) all bands have finished so far.
  int finishedRows() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return finishedRowsLocked();
  }

  // Waits until the finished rows pass `rows` or a band fails; false on a failure.
  bool waitPast(int rows, int& finished) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_failed || finishedRowsLocked() > rows; });
    finished = finishedRowsLocked();
    return !m_failed;
  }

  // On the entropy thread: blocks until the ring's slot of MCU row `row` is free.
  bool waitFree(int row) {
    if (row < kRingMcuRows) return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_failed || m_stopping || m_freeRows > row - kRingMcuRows; });
    return !m_failed && !m_stopping;
  }

  bool failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
  }
  const char* failure() const { return m_failure; }

  // Ends the workers; a band being decoded is finished first.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
  }

 private:
  int finishedRowsLocked() const {
    int bands = 0;
    while (bands < m_bands && m_bandDone[bands]) ++bands;
    return std::min(m_image.rows, bands * kBandMcuRows * m_mcuHeight);
  }

  // The bands whose rows and the row of context below have all been read.
  int bandsReady(int rows) const {
    if (rows >= m_mcuRows) return m_bands;
    return std::max(0, (rows - 1) / kBandMcuRows);
  }

  void work();
  // Zeroes the rows no band needs any more, for the ring slots they leave; one thread
  // at a time, the one that finds the rows.
  void recycle();
  // Decodes band `band` into the image; false with m_failure set on any complaint.
  bool decodeBand(int band, CoefficientScratch& scratch);

  const Bytes& m_file;
  cv::Mat& m_image;
  size_t m_sofHeight = 0;
  size_t m_scanData = 0;
  int m_mcuRows = 0;
  int m_mcuHeight = 0;
  int m_mcusPerRow = 0;
  int m_components = 0;
  J_COLOR_SPACE m_colorSpace = JCS_UNKNOWN;
  int m_vSamp[MAX_COMPONENTS] = {};
  size_t m_blocksPerRow[MAX_COMPONENTS] = {};
  std::vector<JBLOCKROW> m_blockRows[MAX_COMPONENTS];
  int m_bands = 0;

  std::mutex m_mutex;
  std::condition_variable m_changed;  // rows published, or stopping
  std::condition_variable m_done;     // a band done or failed
  int m_published = 0;                // guarded by m_mutex
  int m_next = 0;                     // the next band to take; guarded by m_mutex
  std::vector<char> m_bandDone;       // guarded by m_mutex
  bool m_failed = false;              // guarded by m_mutex
  bool m_stopping = false;            // guarded by m_mutex
  int m_freeRows = 0;                 // MCU rows [0, n) recycled; guarded by m_mutex
  bool m_recycling = false;           // guarded by m_mutex
  char m_failure[JMSG_LENGTH_MAX] = {};
  std::vector<std::thread> m_workers;
};

void BandPool::work() {
  CoefficientScratch scratch;
  for (;;) {
    int band = -1;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [&] {
        if (m_stopping || m_failed || m_next >= m_bands) return true;
        return m_next < bandsReady(m_published);
      });
      if (m_stopping || m_failed || m_next >= m_bands) return;
      band = m_next++;
    }
    const bool good = decodeBand(band, scratch);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (good) {
        m_bandDone[band] = 1;
      } else {
        m_failed = true;
      }
    }
    m_done.notify_all();
    if (!good) m_changed.notify_all();
    if (good) recycle();
  }
}

void BandPool::recycle() {
  for (;;) {
    int from = 0, to = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_recycling || m_failed) return;
      int bands = 0;
      while (bands < m_bands && m_bandDone[bands]) ++bands;
      // Band b reads MCU rows [8b - 1, 8b + 9): the rows below the last done band's
      // context are free.
      const int free = bands == m_bands ? m_mcuRows : std::max(0, bands * kBandMcuRows - 1);
      if (free <= m_freeRows) return;
      from = m_freeRows;
      to = free;
      m_recycling = true;
    }
    // Only a slot that is written again needs its zeros back.
    for (int row = from; row < std::min(to, m_mcuRows - kRingMcuRows); ++row) {
      for (int ci = 0; ci < m_components; ++ci) {
        for (int i = 0; i < m_vSamp[ci]; ++i) {
          std::memset(m_blockRows[ci][static_cast<size_t>(row * m_vSamp[ci] + i)], 0,
                      m_blocksPerRow[ci] * sizeof(JBLOCK));
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_freeRows = to;
      m_recycling = false;
    }
    m_done.notify_all();
  }
}

bool BandPool::decodeBand(int band, CoefficientScratch& scratch) {
  const int keepFrom = band * kBandMcuRows;
  const int keepTo = std::min(m_mcuRows, keepFrom + kBandMcuRows);
  const int from = std::max(0, keepFrom - 1);
  const int to = std::min(m_mcuRows, keepTo + 1);
  const int top = from * m_mcuHeight;
  const int keepTop = keepFrom * m_mcuHeight;
  const int keepBottom = std::min(m_image.rows, keepTo * m_mcuHeight);
  CoefficientRows rows;
  rows.mcusPerRow = m_mcusPerRow;
  for (int ci = 0; ci < m_components; ++ci) {
    rows.rows[ci] = m_blockRows[ci].data() + static_cast<size_t>(from) * m_vSamp[ci];
  }
  char failure[JMSG_LENGTH_MAX];
  if (decodeCoefficients(m_file.data(), m_scanData, m_sofHeight,
                         std::min(m_image.rows, to * m_mcuHeight) - top, m_colorSpace, rows,
                         keepTop - top, keepBottom - keepTop, m_image.ptr(keepTop), m_image.step,
                         scratch, failure)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  std::memcpy(m_failure, failure, sizeof(m_failure));
  return false;
}

// The entropy decoder's progress, called before each row of MCUs it reads: the rows
// read so far go to the band decoders, the rows they have finished to the caller.
struct Progress {
  jpeg_progress_mgr mgr;
  BandPool* pool;
  const RowsDone* rowsDone;
  cv::Mat* image;
  int published;
  int reported;
  std::exception_ptr thrown;
};

void report(Progress& p, int rows) {
  if (rows <= p.reported || p.thrown) return;
  p.reported = rows;
  if (!*p.rowsDone) return;
  // The caller's hook runs inside libjpeg's call, which no exception may cross.
  try {
    (*p.rowsDone)(*p.image, rows);
  } catch (...) {
    p.thrown = std::current_exception();
  }
}

void publishRead(j_decompress_ptr c, Progress& p, int rows) {
  jvirt_barray_ptr* arrays = c->coef->coef_arrays;
  BandPool& pool = *p.pool;
  for (int r = p.published; r < rows; ++r) {
    for (int ci = 0; ci < pool.components(); ++ci) {
      const JDIMENSION first = static_cast<JDIMENSION>(r * pool.vSamp(ci));
      pool.setRows(ci, r,
                   c->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(c), arrays[ci], first,
                                              static_cast<JDIMENSION>(pool.vSamp(ci)), FALSE));
    }
  }
  if (rows > p.published) {
    p.published = rows;
    pool.publish(rows);
  }
}

void onProgress(j_common_ptr common) {
  j_decompress_ptr c = reinterpret_cast<j_decompress_ptr>(common);
  Progress& p = *reinterpret_cast<Progress*>(c->progress);
  publishRead(c, p,
              std::min(static_cast<int>(c->input_iMCU_row), static_cast<int>(c->total_iMCU_rows)));
  report(p, p.pool->finishedRows());
}

// No object with a destructor lives in this frame: the error path is a longjmp.
JpegOutcome readInBands(const Bytes& d, uint64_t max_pixels, cv::Mat& image, BandPool& pool,
                        Progress& progress, ImageRead& read) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_detail::jumpingErrors(errors, true);
  if (setjmp(errors.jump)) {
    pool.stop();  // the workers read the arrays the destroy frees
    jpeg_destroy_decompress(&cinfo);
    // A band decoder that failed leaves the entropy thread no slot to write.
    read.reason = pool.failed() ? pool.failure() : errors.message;
    return JpegOutcome::kDamaged;
  }
  jpeg_create_decompress(&cinfo);
  size_t sofHeight = 0, scanData = 0;
  if (!findFrame(d, sofHeight, scanData)) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kNotMine;
  }
  jpeg_mem_src(&cinfo, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Everything but one sequential Huffman-coded scan of all three colour components
  // is left to the row by row decode, as are sizes it would refuse.
  const bool mine = !cinfo.progressive_mode && !cinfo.arith_code && cinfo.num_components == 3 &&
                    cinfo.comps_in_scan == 3 &&
                    (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) &&
                    static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height <= max_pixels;
  if (!mine) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kNotMine;
  }
  read.width = static_cast<int>(cinfo.image_width);
  read.height = static_cast<int>(cinfo.image_height);
  static thread_local CoefficientStore store;
  store.attach(&cinfo, [&pool](int row) { return pool.waitFree(row); });
  createTouched(image, static_cast<int>(cinfo.image_height), static_cast<int>(cinfo.image_width));
  pool.start(cinfo, sofHeight, scanData);
  progress.mgr.progress_monitor = onProgress;
  cinfo.progress = &progress.mgr;
  jpeg_read_coefficients(&cinfo);
  publishRead(&cinfo, progress, static_cast<int>(cinfo.total_iMCU_rows));
  // The arrays stay until every band is done.
  int finished = pool.finishedRows();
  report(progress, finished);
  while (finished < image.rows && pool.waitPast(finished, finished)) report(progress, finished);
  pool.stop();
  const bool failed = pool.failed();
  jpeg_destroy_decompress(&cinfo);
  if (failed) {
    read.reason = pool.failure();
    return JpegOutcome::kDamaged;
  }
  return JpegOutcome::kDone;
}

}  // namespace

JpegOutcome decodeJpegInBands(const Bytes& d, uint64_t max_pixels, cv::Mat& image,
                              const RowsDone& rows_done, ImageRead& read) {
  BandPool pool(d, image);
  Progress progress{};
  progress.pool = &pool;
  progress.rowsDone = &rows_done;
  progress.image = &image;
  const JpegOutcome outcome = readInBands(d, max_pixels, image, pool, progress, read);
  if (progress.thrown) std::rethrow_exception(progress.thrown);
  return outcome;
}

}  // namespace jpeg_detail
}  // namespace fv
