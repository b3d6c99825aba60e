// How the process's heap treats large blocks. glibc maps each block above its mapping
// threshold afresh and unmaps it on free; the threshold adapts to the blocks freed, but
// never past 32 MiB. A 35 or 50 MB data-port item (the four-camera set) therefore had
// every page of its receive buffer faulted in again at each call, in a raw call as much
// as through a port: about 1 GB/s against 3 GB/s below the threshold. Keeping such blocks
// in the heap (and the freed memory at its top up to twice as much) lets each call reuse
// the pages the last one touched.
//
// Blocks larger than a thread's heap (64 MiB on 64-bit glibc) are mapped per call in
// any case; the data ports' own buffers are kept by the ports (rtm/InPort.h).
//
// Thread-safety: call at start, before the ORB's threads allocate.
#pragma once

#include <cstddef>

namespace rtm {

// Blocks up to `bytes` come from and return to the heap (M_MMAP_THRESHOLD), and up to
// twice that of freed memory stays at a heap's top (M_TRIM_THRESHOLD); 0 leaves glibc's
// own adaptive rule. False when the allocator refused the setting.
bool keepHeapBlocks(size_t bytes);

}  // namespace rtm
