// The store tests run once per backend: a catalogue opened through the factory on a
// SQLite file in the test's folder, or on a fresh database of the test run's private
// PostgreSQL server (skipped, saying why, where no server can start). The backend is
// the last part of each test's name: ".../SQLite" or ".../PostgreSQL".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "stores/logic/catalogue_factory.h"
#include "tests/support/pg_server.h"

namespace fv {
namespace stores {
namespace testing {

enum class Backend { kSqlite, kPostgresql };

inline const char* backendName(Backend b) {
  return b == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

inline void PrintTo(Backend b, std::ostream* os) { *os << backendName(b); }

inline std::string backendTestName(const ::testing::TestParamInfo<Backend>& info) {
  return backendName(info.param);
}

inline auto allBackends() { return ::testing::Values(Backend::kSqlite, Backend::kPostgresql); }

// Where one test's catalogue lives, the same place each time it is opened again.
class CatalogueHome {
 public:
  // `file` is the SQLite file's path; a PostgreSQL database is made at the first open.
  CatalogueHome(Backend backend, std::filesystem::path file)
      : m_backend(backend), m_file(std::move(file)) {}

  // Why this backend cannot run here ("" when it can), for a GTEST_SKIP.
  std::string unavailable() const {
    if (m_backend == Backend::kSqlite) return "";
    fvtest::PgServer& pg = fvtest::PgServer::shared();
    return pg.ok() ? "" : "no PostgreSQL server: " + pg.why();
  }

  CatalogueSettings settings() {
    CatalogueSettings s;
    if (m_backend == Backend::kSqlite) {
      s.backend = kSqliteBackend;
      s.database = m_file.string();
    } else {
      if (m_connection.empty()) {
        m_connection = fvtest::PgServer::shared().freshDatabase(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
      }
      s.backend = kPostgresqlBackend;
      s.connection = m_connection;
    }
    return s;
  }

  Result<OpenedCatalogue<MapCatalogue>> openMaps() { return openMapCatalogue(settings()); }
  Result<OpenedCatalogue<PhotoCatalogue>> openPhotos() { return openPhotoCatalogue(settings()); }

 private:
  Backend m_backend;
  std::filesystem::path m_file;
  std::string m_connection;
};

}  // namespace testing
}  // namespace stores
}  // namespace fv
