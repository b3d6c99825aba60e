// A fresh directory standing for "c:/" for the lifetime of the object, removed with
// everything in it at the end, even when the test failed midway. With
// Layout::kSystemFolders the system's fixed folders exist in it (picture root, tile
// root, the metadata folder), as on an installed machine; a test that needs another
// start makes it with makeFolders. With enter_it the working folder moves into it, so
// working files ("resize.jpg", "MapImage.png") land there too.
//
// Thread-safety: one per process at a time: the "c:/" root and the working folder are
// process-wide.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "common/paths.h"

namespace fvtest {

class TempCRoot {
 public:
  enum class Layout { kEmpty, kSystemFolders };

  explicit TempCRoot(const std::string& tag = "fv-test", Layout layout = Layout::kSystemFolders,
                     bool enter_it = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    m_path = pattern;
    fv::setCRoot(m_path.string());
    if (layout == Layout::kSystemFolders) {
      makeFolders({fv::kPictureRoot, fv::kTileRoot, fv::kMetadataFolder});
    }
    if (enter_it) {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
      m_oldCwd = cwd;
      if (::chdir(m_path.c_str()) != 0) throw std::runtime_error("chdir " + m_path.string());
    }
  }
  ~TempCRoot() {
    if (!m_oldCwd.empty()) (void)::chdir(m_oldCwd.c_str());
    fv::setCRoot("");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempCRoot(const TempCRoot&) = delete;
  TempCRoot& operator=(const TempCRoot&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // The local path of a system path "c:/...".
  std::string local(const std::string& system_path) const { return fv::localPath(system_path); }
  // Makes each system folder "c:/..." (and the folders above it).
  void makeFolders(std::initializer_list<const char*> system_folders) const {
    for (const char* folder : system_folders) {
      std::filesystem::create_directories(fv::localPath(folder));
    }
  }

 private:
  std::filesystem::path m_path;
  std::string m_oldCwd;
};

}  // namespace fvtest
