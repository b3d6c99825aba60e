// Linked into the thread-sanitizer build only. OpenCV hands its parallel loops to TBB's
// worker pool through atomics inside libraries the sanitizer does not instrument, so
// every access a worker makes would look unordered. Running the loops on the calling
// thread keeps the report to our own threads: the ORB's and the execution context's.
#include <opencv2/core.hpp>

namespace {

const bool kOpenCvSerial = [] {
  cv::setNumThreads(1);
  return true;
}();

}  // namespace
