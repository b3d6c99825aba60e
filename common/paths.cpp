/*
 * Maps drive-prefixed paths onto one process-wide root string, and tests names and relative paths
 * by their text alone, without touching the file system.
 */
#include "common/paths.h"

#include <cctype>

namespace fv {
namespace {
std::string& rootStorage() {
  static std::string root;
  return root;
}

bool hasDrivePrefix(const std::string& p) {
  return p.size() >= 3 && std::tolower(static_cast<unsigned char>(p[0])) == 'c' && p[1] == ':' &&
         (p[2] == '/' || p[2] == '\\');
}
}  // namespace

void setCRoot(const std::string& root) {
  // Trailing slashes go because localPath adds its own; a lone "/" stays, since an empty root
  // means something else.
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  rootStorage() = r;
}

const std::string& cRoot() { return rootStorage(); }

std::string localPath(const std::string& systemPath) {
  if (!hasDrivePrefix(systemPath)) return systemPath;
  const std::string rest = systemPath.substr(3);
  const std::string& root = rootStorage();
  // With no root, "c:/a/b" becomes the relative "a/b".
  if (root.empty()) return rest;
  return root + "/" + rest;
}

bool isSafePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

bool staysBelowRoot(const std::string& relative) {
  if (relative.empty()) return true;
  if (relative[0] == '/' || relative[0] == '\\' || hasDrivePrefix(relative)) return false;
  if (relative.size() >= 2 && relative[1] == ':') return false;
  if (relative.find('\0') != std::string::npos) return false;
  std::string part;
  // The index runs one past the end so that the last part, which no separator closes, is tested
  // too: "a/.." is refused, "a/..b" passes.
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i == relative.size() || relative[i] == '/' || relative[i] == '\\') {
      if (part == "..") return false;
      part.clear();
    } else {
      part += relative[i];
    }
  }
  return true;
}

}  // namespace fv
