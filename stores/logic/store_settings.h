// What the two store components read from their configuration, and the opening of
// their database file.
//
// Configuration parameters (profile "conf.default.<name>", overridden in the
// middleware's configuration by "<instance>.conf.default.<name>", for example
// "AdditionalDataStore0.conf.default.database: c:/DBRelateData/AdditionalData.sqlite"):
//   database              the SQLite file, a system path "c:/..." (mapped below the
//                         configured root) or a local path; created on first start
//   notice_wait           seconds a posted notice may stay untaken while another
//                         waits behind it (default 5); then it is dropped
//   import_on_first_start (image store only) register texts separated by ",", each
//                         registered when the database file is new
//
// Thread-safety: called from onInitialize only.
#pragma once

#include <string>

#include "stores/logic/sqlite_db.h"

namespace fv {
namespace stores {

// The fixed folders the system reads and writes below "c:/": the picture root, the tile
// root and the metadata folder.
extern const char* const kFixedFolders[3];

// Creates every fixed folder that is missing. False with `why` naming the folder (its
// "c:/" text and the real path) that could not be made.
bool prepareFixedFolders(std::string& why);

// Opens `configured` (mapping "c:/" paths), creating its folder when missing.
// `created` tells whether the file was new.
Status openStoreDatabase(Database& db, const std::string& configured, bool& created);

}  // namespace stores
}  // namespace fv
