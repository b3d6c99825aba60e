/*
 * Opens a store's SQLite file at its configured path, making missing parent folders first and
 * telling the caller whether the file is new.
 */
#include "stores/store_settings.h"

#include <filesystem>

#include "common/paths.h"

namespace fv {
namespace stores {

Status openStoreDatabase(Database& db, const std::string& configured, bool& created) {
  if (configured.empty()) return Status::Error("no database file is configured");
  const std::string local = localPath(configured);
  std::error_code ec;
  // Must be asked before db.open(), which creates a missing file.
  created = !std::filesystem::exists(local, ec);
  const std::filesystem::path parent = std::filesystem::path(local).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return db.open(local);
}

}  // namespace stores
}  // namespace fv
