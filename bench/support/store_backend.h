// The PostgreSQL side of the store benchmarks (bench/stores/store_bench.h): a database
// on a private server started for the run (tests/support/pg_server.h), listening on its
// Unix socket and made durable as a deployed one is (fsync on), stopped at the end.
//
// Thread-safety: called from the benchmarks' setup, one thread.
#pragma once

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "tests/support/pg_server.h"

namespace bench {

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

}  // namespace bench
