// Registration of a folder of photographs in the image-additional-data store.
//
// The register text names a folder below the picture root
// "c:/DBRelateData/RobotData/Picture/" ("aerial", "2024/site-3"). The folder holds
// either a manifest, "manifest.json" (format in stores/README.md), or, without one,
// drone JPEG files that carry their position and time in EXIF. Every photograph is
// checked as the readers will check its record; one bad photograph, a missing image,
// or a value that cannot travel in the record text refuses the whole batch, and the
// catalogue is left as it was. A batch that passes replaces what the catalogue held
// for that folder, in one transaction.
//
// Thread-safety: the reader is a pure function of the folder's files; registerFolder
// runs on the catalogue's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stores/logic/photo_catalogue.h"
#include "stores/logic/photo_record.h"

namespace fv {
namespace stores {

extern const char* const kManifestName;  // "manifest.json"
extern const size_t kMaxRegisterText;    // 76: the console's register text at most
// Photographs handed to the catalogue at a time while a folder is registered: a folder
// is never held whole, whatever its size.
extern const size_t kRegisterBatch;  // 1000

struct FolderBatch {
  Status status;
  // 1-based position of the photograph that refused the batch; 0 when the folder
  // itself was refused (bad text, no manifest and no JPEG, a malformed manifest).
  size_t bad_index = 0;
  std::string folder;  // the normalised folder path the records carry
  std::vector<PhotoRecord> photos;
};

// Empty when `text` names a folder below the picture root: at most 76 characters as sent,
// relative, no "." or ".." or empty component, no backslash, and only
// characters that can travel in a record text. `folder` gets it without a trailing "/".
std::string checkRegisterText(const std::string& text, std::string& folder);

// Receives each photograph once it has passed, in the folder's order.
using PhotoSink = std::function<void(PhotoRecord&)>;

// Reads and checks the folder's photographs one at a time, handing each that passed
// to `sink` (so nothing of the folder is held here); `count` gets how many did. The
// batch's photographs stay empty; its status is the folder's refusal, if any, which
// may come after some photographs went to `sink`.
FolderBatch scanPhotoFolder(const std::string& register_text, const PhotoSink& sink, size_t& count);

// Reads and checks the folder's photographs, all of them kept in the batch; nothing
// is written.
FolderBatch readPhotoFolder(const std::string& register_text);

struct RegisterOutcome {
  Status status;
  size_t bad_index = 0;
  size_t count = 0;  // photographs registered
};

// Reads the folder and, when every photograph passed, replaces the folder's
// photographs in the catalogue, in batches of kRegisterBatch inside one replacement.
// Writes one "[error]" line for a refusal.
RegisterOutcome registerPhotoFolder(PhotoCatalogue& catalogue, const std::string& register_text);

}  // namespace stores
}  // namespace fv
