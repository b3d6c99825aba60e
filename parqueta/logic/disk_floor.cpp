/*
 * Measures free disk space and turns a shortfall into an error status; the measuring function is
 * passed in by the caller.
 */
#include "parqueta/logic/disk_floor.h"

#include <filesystem>
#include <system_error>

#include "common/code_page_path.h"
#include "common/log.h"

namespace fv {
namespace parqueta {

std::optional<uint64_t> freeSpaceOf(const std::string& local_path) {
  std::error_code ec;
  const std::filesystem::space_info info = std::filesystem::space(local_path, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(info.available);
}

fv::Status diskAboveFloor(const FreeSpaceReader& free_space, uint64_t floor_bytes,
                          const char* stage) {
  // Calling an empty std::function would throw, so a missing reader counts as no check.
  if (floor_bytes == 0 || !free_space) return fv::Status::Ok();
  const std::optional<uint64_t> free = free_space(fv::utf8LocalPath("c:/"));
  // Equality passes: with a floor of 1000 bytes, 1000 free is Ok and 999 fails.
  if (!free || *free >= floor_bytes) return fv::Status::Ok();
  return fv::Status::Error(
      fv::lineText("[error]Tile create error->free disk space is below the floor!! = ", *free,
                   " bytes free, floor ", floor_bytes, " bytes, before ", stage));
}

}  // namespace parqueta
}  // namespace fv
