/*
 * Maps system paths to real local paths below a given root, and reads regular files whole into
 * memory. resolveBelow resolves symbolic links before it compares, and the path it returns is in
 * the local form readRegularFile takes. Failures come back as false or nullopt with the reason in
 * why.
 */
#include "stores/logic/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/code_page_path.h"

namespace fv {
namespace stores {
namespace {

namespace fs = std::filesystem;

// Compares whole components, not characters: /data/pic holds /data/pic/a but not /data/picture/a,
// and the root counts as below itself. Both paths must be canonical, since ".." would be compared
// as an ordinary name.
bool isBelow(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

template <class Buffer>
bool readInto(const std::string& local_path, Buffer& out, std::string& why) {
  out.clear();
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for ever.
  const int fd = ::open(local_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "is missing" : "cannot be opened";
    return false;
  }
  struct stat st {};
  // The test uses the open descriptor, so it applies to the very file that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "is not a regular file";
    return false;
  }
  // The size is fixed here. A file that shrinks meanwhile ends the loop early and is refused,
  // growth is ignored, and an empty file succeeds with an empty buffer.
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, &out[done], out.size() - done);
    // A signal may interrupt a read before any byte arrives; a short read simply continues from
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != out.size()) {
    why = "cannot be read";
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

std::string describePath(const std::string& system_path) {
  return system_path + " (" + utf8LocalPath(system_path) + ")";
}

std::optional<std::string> resolveBelow(const std::string& system_root,
                                        const std::string& system_path, std::string& why) {
  std::error_code ec;
  const std::string root_local = utf8LocalPath(system_root);
  // An empty local root stands for the current directory, since canonical needs a path that
  // exists.
  const fs::path root = fs::canonical(root_local.empty() ? "." : root_local, ec);
  if (ec) {
    why = describePath(system_root) + " is missing";
    return std::nullopt;
  }
  const fs::path real = fs::canonical(utf8LocalPath(system_path), ec);
  if (ec) {
    why = describePath(system_path) + " is missing";
    return std::nullopt;
  }
  // A link below the root that points elsewhere is refused here, because real is already its
  // target.
  if (!isBelow(root, real)) {
    why =
        describePath(system_path) + " leads outside " + system_root + " (to " + real.string() + ")";
    return std::nullopt;
  }
  return real.string();
}

bool readRegularFile(const std::string& local_path, std::vector<unsigned char>& bytes,
                     std::string& why) {
  return readInto(local_path, bytes, why);
}

bool readRegularFile(const std::string& local_path, std::string& text, std::string& why) {
  return readInto(local_path, text, why);
}

}  // namespace stores
}  // namespace fv
