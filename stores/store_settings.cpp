#include "stores/store_settings.h"

#include <filesystem>

#include "common/paths.h"

namespace fv {
namespace stores {

Status openStoreDatabase(Database& db, const std::string& configured, bool* created) {
  if (configured.empty()) return Status::Error("no database file is configured");
  const std::string local = localPath(configured);
  std::error_code ec;
  *created = !std::filesystem::exists(local, ec);
  const std::filesystem::path parent = std::filesystem::path(local).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return db.open(local);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t a = item.find_first_not_of(" \t");
    const size_t b = item.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace stores
}  // namespace fv
