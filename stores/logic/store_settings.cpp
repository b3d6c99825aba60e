/*
 * Prepares a store's folders and opens its SQLite file. openStoreDatabase maps the configured path
 * to a local one, has the fixed folders made when the mapping changed the path, and creates the
 * file's own folder before the open.
 */
#include "stores/logic/store_settings.h"

#include <filesystem>

#include "common/code_page_path.h"
#include "common/paths.h"

namespace fv {
namespace stores {

const char* const kFixedFolders[3] = {kPictureRoot, kTileRoot, kMetadataFolder};

bool prepareFixedFolders(std::string& why) {
  for (const char* folder : kFixedFolders) {
    std::error_code ec;
    const std::string local = utf8LocalPath(folder);
    std::filesystem::create_directories(local, ec);
    // Success is judged by the folder being there afterwards; the error of create_directories
    // itself is not looked at.
    if (!std::filesystem::is_directory(local, ec)) {
      why = std::string("cannot make ") + folder + " (" + local + ")";
      return false;
    }
  }
  return true;
}

Status openStoreDatabase(Database& db, const std::string& configured, bool& created) {
  if (configured.empty()) return Status::Error("no database file is configured");
  const std::string local = utf8LocalPath(configured);
  if (local != configured) {
    // The folders a "c:/" store and its clients expect, so a new root works at once.
    std::string why;
    if (!prepareFixedFolders(why)) return Status::Error(why);
  }
  std::error_code ec;
  // Asked before the open, after which a new file would exist too.
  created = !std::filesystem::exists(local, ec);
  const std::filesystem::path parent = std::filesystem::path(local).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return db.open(local);
}

}  // namespace stores
}  // namespace fv
