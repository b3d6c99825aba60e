// The backend a store benchmark runs on, from its command line, so the same benchmark
// gives figures for both:
//
//   bench_x --backend=sqlite       a SQLite file in a temporary folder (the default)
//   bench_x --backend=postgresql   a database on a private PostgreSQL server started for
//                                  the run (tests/support/pg_server.h) on its Unix socket,
//                                  made durable as a deployed one is (fsync on)
//
// Thread-safety: called from main and the benchmarks' setup, one thread.
#pragma once

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "stores/logic/catalogue_factory.h"
#include "tests/support/pg_server.h"

namespace bench {

// Takes "--backend=NAME" out of argv (before the benchmark library reads it); "sqlite"
// when absent. Exits with a line on standard error for any other name.
inline std::string takeBackendArgument(int& argc, char** argv) {
  std::string backend = fv::stores::kSqliteBackend;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--backend=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      backend = argv[i] + std::strlen(prefix);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (backend != fv::stores::kSqliteBackend && backend != fv::stores::kPostgresqlBackend) {
    std::cerr << "--backend is sqlite or postgresql, not " << backend << std::endl;
    std::exit(2);
  }
  return backend;
}

// The connection string of a new, empty database named after `stem` on the run's
// private server, started at the first call and stopped at the end of the run. Exits
// with the reason when the server cannot start.
inline std::string privateDatabase(const std::string& stem) {
  static std::unique_ptr<fvtest::PgServer> server = [] {
    fvtest::PgServerOptions options;
    options.durable = true;
    return std::make_unique<fvtest::PgServer>(options);
  }();
  if (!server->ok()) {
    std::cerr << "no PostgreSQL server for the benchmark: " << server->why() << std::endl;
    std::exit(2);
  }
  const std::string connection = server->freshDatabase(stem);
  if (connection.empty()) {
    std::cerr << "no database for the benchmark: " << server->sqlError() << std::endl;
    std::exit(2);
  }
  return connection;
}

// The settings of a new, empty store named `stem` on `backend`; a SQLite file goes in
// `dir`.
inline fv::stores::CatalogueSettings freshStore(const std::string& backend, const std::string& stem,
                                                const std::string& dir) {
  fv::stores::CatalogueSettings settings;
  settings.backend = backend;
  if (backend == fv::stores::kSqliteBackend) {
    settings.database = dir + "/" + stem + ".sqlite";
  } else {
    settings.connection = privateDatabase(stem);
  }
  return settings;
}

}  // namespace bench
