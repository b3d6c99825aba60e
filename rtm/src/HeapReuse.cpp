#include <malloc.h>
#include <rtm/HeapReuse.h>

#include <climits>

namespace rtm {

bool keepHeapBlocks(size_t bytes) {
  if (bytes == 0) return true;
  // mallopt takes an int; past it the setting is as good as "never map".
  const size_t bound = static_cast<size_t>(INT_MAX) / 2;
  const int threshold = static_cast<int>(bytes < bound ? bytes : bound);
  return mallopt(M_MMAP_THRESHOLD, threshold) == 1 && mallopt(M_TRIM_THRESHOLD, threshold * 2) == 1;
}

}  // namespace rtm
