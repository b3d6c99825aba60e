// The private test server goes with its test process, however that process ends.
#include "tests/support/pg_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fvtest {
namespace {

enum class End { kReturns, kExits, kKilled };

struct EndCase {
  const char* name;
  End end;
};

void PrintTo(const EndCase& row, std::ostream* os) { *os << row.name; }

class PgServerEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(PgServerEndTest, TheServerAndItsFolderGoWithTheProcess) {
  if (!PgServer::missing().empty()) GTEST_SKIP() << PgServer::missing();
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    {
      PgServer pg;
      const std::string dir = pg.ok() ? pg.socketDir() : std::string();
      (void)!::write(report[1], dir.c_str(), dir.size());
      ::close(report[1]);
      if (GetParam().end == End::kExits) ::_exit(0);  // no destructor runs
      if (GetParam().end == End::kKilled) ::kill(::getpid(), SIGKILL);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  char buffer[256] = {};
  const ssize_t n = ::read(report[0], buffer, sizeof buffer - 1);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_GT(n, 0) << "the child's server did not start";
  const std::filesystem::path dir(std::string(buffer, static_cast<size_t>(n)));
  // The watchdog stops the server and then removes its folder: wait for that.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::exists(dir) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // between two looks
  }
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
  // Its socket went with it: nothing listens for that folder any more.
  EXPECT_FALSE(std::filesystem::exists(dir / ".s.PGSQL.5432"));
}

INSTANTIATE_TEST_SUITE_P(Ends, PgServerEndTest,
                         ::testing::Values(EndCase{"Returns", End::kReturns},
                                           EndCase{"ExitsWithoutCleaningUp", End::kExits},
                                           EndCase{"Killed", End::kKilled}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace fvtest
