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
#include <vector>

#include "stores/logic/catalogue_factory.h"
#include "stores/logic/pg_db.h"
#include "stores/logic/sqlite_db.h"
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

  // The first column of a statement without values, read past the catalogue, for a
  // test that looks at what it keeps; a failure fails the test.
  std::vector<std::string> firstColumn(const char* sql) {
    std::vector<std::string> out;
    if (m_backend == Backend::kSqlite) {
      Database db;
      EXPECT_TRUE(db.open(m_file.string()));
      Statement s(db, sql);
      EXPECT_TRUE(s.valid()) << s.prepareError();
      while (s.step() == Statement::Step::kRow) out.push_back(s.columnText(0));
    } else {
      PgConnection db;
      EXPECT_TRUE(db.open(settings().connection));
      const Result<PgRows> rows = db.query(sql);
      EXPECT_TRUE(rows) << rows.message();
      for (int i = 0; rows && i < rows->rows(); ++i) out.push_back(rows->text(i, 0));
    }
    return out;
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
