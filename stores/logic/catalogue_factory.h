// Where the two stores keep their catalogues, as the settings name it, and the opening
// of either catalogue there.
//
// Settings (the store programs' configuration, the tools' -f / -o lines):
//   store.backend     "sqlite" (the default) or "postgresql"
//   store.connection  for postgresql: the server's connection string
//                     ("host=... dbname=... user=..."); unused for sqlite
//   <the store's "database" parameter>  for sqlite: the file (store_settings.h)
//
// Thread-safety: a catalogue handed out belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"
#include "stores/logic/map_catalogue.h"
#include "stores/logic/photo_catalogue.h"

namespace fv {
namespace stores {

extern const char* const kBackendKey;         // "store.backend"
extern const char* const kConnectionKey;      // "store.connection"
extern const char* const kSqliteBackend;      // "sqlite"
extern const char* const kPostgresqlBackend;  // "postgresql"

struct CatalogueSettings {
  std::string backend = kSqliteBackend;
  std::string connection;
  // The SQLite file: a system path "c:/..." (mapped below the configured root) or a
  // local path.
  std::string database;
  // Open only a store that is already there, making nothing: for a reader such as the
  // web console, which must not leave an empty store where none has been made yet.
  bool existing_only = false;
};

template <class Catalogue>
struct OpenedCatalogue {
  std::unique_ptr<Catalogue> catalogue;
  bool created = false;  // the store was new (its tables were made now)
};

// Where the settings put the catalogue, for a log line: the SQLite file, or
// "postgresql <connection string>" with any password left out.
std::string catalogueForLog(const CatalogueSettings& settings);

// Opens the catalogue the settings name, its tables made or brought up to date. An
// error names the backend or the store that could not be opened; with existing_only a
// missing store is an error too.
Result<OpenedCatalogue<MapCatalogue>> openMapCatalogue(const CatalogueSettings& settings);
Result<OpenedCatalogue<PhotoCatalogue>> openPhotoCatalogue(const CatalogueSettings& settings);

}  // namespace stores
}  // namespace fv
