// The disk a tile job may fill: a job starts, and goes from one stage to the next, only
// while the file system that holds the "c:/" root keeps at least a configured floor
// free ("parqueta.min_free_disk_mb"), so that repeated make-tiles requests cannot fill
// the disk the stores and the other programs write to.
//
// Thread-safety: plain functions; the reader is called on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/status.h"

namespace fv {
namespace parqueta {

// Free bytes for an ordinary user on the file system of a local folder; nothing when
// they cannot be told. Tests pass their own.
using FreeSpaceReader = std::function<std::optional<uint64_t>(const std::string& local_path)>;
std::optional<uint64_t> freeSpaceOf(const std::string& local_path);

// The floor's default, in MB (1 MB = 1,048,576 bytes): many times what one tile job
// writes (a few MB).
constexpr uint64_t kDefaultMinFreeDiskMb = 512;

// Ok when the "c:/" root's file system has at least floor_bytes free, when the floor is
// 0, or when the free space cannot be told (the job's own writes then report any
// failure). Otherwise fails with "[error]Tile create error->free disk space is below the
// floor!! = <free> bytes free, floor <floor> bytes, before <stage>".
fv::Status diskAboveFloor(const FreeSpaceReader& free_space, uint64_t floor_bytes,
                          const char* stage);

}  // namespace parqueta
}  // namespace fv
