/*
 * Opens the backend the settings name and hands back an initialised catalogue behind its
 * interface. The two public open functions only choose the classes; a shared template opens the
 * SQLite file or the server connection, moves it into the catalogue and then initialises that. An
 * error at any step returns at once, and the unique_ptrs release what was opened so far.
 */
#include "stores/logic/catalogue_factory.h"

#include <filesystem>

#include "common/code_page_path.h"
#include "stores/logic/pg_db.h"
#include "stores/logic/pg_map_catalogue.h"
#include "stores/logic/pg_photo_catalogue.h"
#include "stores/logic/sqlite_map_catalogue.h"
#include "stores/logic/sqlite_photo_catalogue.h"
#include "stores/logic/store_settings.h"

namespace fv {
namespace stores {

const char* const kBackendKey = "store.backend";
const char* const kConnectionKey = "store.connection";
// A pointer to a literal is constant-initialised, so CatalogueSettings can use this as its default
// even in a static object of another source file.
const char* const kSqliteBackend = "sqlite";
const char* const kPostgresqlBackend = "postgresql";

namespace {

Status openSqliteFile(const CatalogueSettings& settings, Database& db, bool& created) {
  if (settings.existing_only) {
    std::error_code error;
    // The error_code overload gives false instead of throwing when the path is missing; a
    // directory is refused too. The test comes first because openStoreDatabase may create the
    // file.
    if (settings.database.empty() ||
        !std::filesystem::is_regular_file(fv::utf8LocalPath(settings.database), error)) {
      return Status::Error("no database file at " + settings.database);
    }
  }
  return openStoreDatabase(db, settings.database, created);
}

template <class Interface, class Postgresql>
Result<OpenedCatalogue<Interface>> openOnServer(const CatalogueSettings& settings) {
  if (settings.connection.empty()) {
    return Status::Error(std::string(kBackendKey) + " " + kPostgresqlBackend + " needs " +
                         kConnectionKey);
  }
  auto db = std::make_unique<PgConnection>();
  Status s = db->open(settings.connection);
  if (!s) return s;
  auto catalogue = std::make_unique<Postgresql>(std::move(db));
  OpenedCatalogue<Interface> opened;
  // For a server, initialise itself takes existing_only and reports created; for SQLite both are
  // settled earlier, when the file is opened.
  s = catalogue->initialise(settings.existing_only, opened.created);
  if (!s) return s;
  opened.catalogue = std::move(catalogue);
  return opened;
}

template <class Interface, class Sqlite, class Postgresql>
Result<OpenedCatalogue<Interface>> openCatalogue(const CatalogueSettings& settings) {
  if (settings.backend == kSqliteBackend) {
    auto db = std::make_unique<Database>();
    bool created = false;
    Status s = openSqliteFile(settings, *db, created);
    if (!s) return s;
    // The catalogue takes over the database here and db is null afterwards, so later steps must go
    // through the catalogue.
    auto catalogue = std::make_unique<Sqlite>(std::move(db));
    s = catalogue->initialise();
    if (!s) return s;
    OpenedCatalogue<Interface> opened;
    opened.catalogue = std::move(catalogue);
    opened.created = created;
    return opened;
  }
  if (settings.backend == kPostgresqlBackend) {
    return openOnServer<Interface, Postgresql>(settings);
  }
  // Names are compared exactly, so an empty backend or "SQLite" in capitals ends here.
  return Status::Error(std::string(kBackendKey) + " \"" + settings.backend + "\" is neither " +
                       kSqliteBackend + " nor " + kPostgresqlBackend);
}

}  // namespace

std::string catalogueForLog(const CatalogueSettings& settings) {
  if (settings.backend == kSqliteBackend) return settings.database;
  if (settings.backend == kPostgresqlBackend) {
    return std::string(kPostgresqlBackend) + " " + connectionForLog(settings.connection);
  }
  // An unknown backend is returned as written, so the log line shows the value that was set.
  return settings.backend;
}

Result<OpenedCatalogue<MapCatalogue>> openMapCatalogue(const CatalogueSettings& settings) {
  return openCatalogue<MapCatalogue, SqliteMapCatalogue, PgMapCatalogue>(settings);
}

Result<OpenedCatalogue<PhotoCatalogue>> openPhotoCatalogue(const CatalogueSettings& settings) {
  return openCatalogue<PhotoCatalogue, SqlitePhotoCatalogue, PgPhotoCatalogue>(settings);
}

}  // namespace stores
}  // namespace fv
