// The stores' access to the files their requests name: a system path "c:/..." resolved
// to the real file (symbolic links, "." and ".." followed) and checked to lie below the
// fixed folder it belongs to, and a file read only when it is a regular file.
//
// A request names files by their "c:/" text; a store never follows a link out of the
// folder the text names, and never waits in open() for a FIFO or a device that no
// writer feeds. Every reason names the "c:/" text and the real path beside it.
//
// Every text a store holds is UTF-8 (register texts, manifests, the tile metadata, the
// catalogues), so a system path here is UTF-8 too: it is mapped onto the root
// (fv::utf8LocalPath), never decoded from the local code page.
//
// Thread-safety: pure functions of the file system; any thread once the root is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fv {
namespace stores {

// "c:/x/y.jpg (/root/x/y.jpg)": the text a request carries and the file it stands for.
std::string describePath(const std::string& system_path);

// The real path of `system_path` when it exists and, with every link resolved, lies
// below the real path of `system_root` (a "c:/..." folder); otherwise std::nullopt and
// `why` says which ("... is missing", "... leads outside c:/...").
std::optional<std::string> resolveBelow(const std::string& system_root,
                                        const std::string& system_path, std::string& why);

// Reads the whole file at `local_path` when it is a regular file; opening does not block
// (a FIFO or a device is refused, not waited for). False with `why` ("is missing", "is
// not a regular file", "cannot be read") otherwise.
bool readRegularFile(const std::string& local_path, std::vector<unsigned char>& bytes,
                     std::string& why);
bool readRegularFile(const std::string& local_path, std::string& text, std::string& why);

}  // namespace stores
}  // namespace fv
