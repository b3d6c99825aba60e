// ParquetaComp as a real program: its names in a real naming service, its request
// mailbox called from another process, its guard lines per cycle, its shutdown.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <omniORB4/CORBA.h>
#include <rtm/OrbOptions.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "Parqueta.hh"
#include "tests/support/child_process.h"
#include "tests/support/system_run.h"

using namespace std::chrono_literals;

namespace {

const std::string kBin = FV_BIN_DIR;
const std::string kSource = FV_SOURCE_DIR;

// The program under test may be slow to answer while it starts; the client waits
// longer than the layer's default.
CORBA::ORB_var clientOrb() {
  static CORBA::ORB_var orb = [] {
    coil::Properties config;
    config.setProperty("corba.call_timeout_ms", "2000");
    config.setProperty("corba.connect_timeout_ms", "2000");
    int argc = 0;
    char* argv[] = {nullptr};
    return rtm::OrbOptions(config).initOrb(argc, argv);
  }();
  return CORBA::ORB::_duplicate(orb);
}

class ParquetaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_run.waitReady(10s));
    m_program.reset(new fvtest::ChildProcess(
        kBin + "/ParquetaComp",
        {"-f", kSource + "/etc/system.conf", "-o", "corba.nameservers: " + m_run.address(), "-o",
         "system.c_root: " + m_run.dir() + "/c", "-o", "Parqueta0.exec_cxt.periodic.rate: 20"},
        m_run.dir() + "/ParquetaComp.err"));
    // Running: the unjoined store consumers log their guard line every cycle.
    ASSERT_TRUE(m_program->waitLineStartingWith("[nil]m_AddDBNoticeCons is not assigned", 10s));
    ASSERT_TRUE(fvtest::waitBound(
        m_run.port(), "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile", 10s));
  }

  // What the naming service's own client tool lists under `context`.
  std::string list(const std::string& context) {
    fvtest::ChildProcess nameclt(
        "/usr/bin/nameclt", {"-ORBInitRef", "NameService=" + m_run.location(), "list", context},
        "/dev/null");
    std::string out;
    nameclt.waitLine(
        [&](const std::string& line) {
          out += line + "\n";
          return false;
        },
        10s);
    nameclt.wait(10s);
    return out;
  }

  bool waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    return m_program->waitLine([&](const std::string& line) { return line == text; }, timeout);
  }

  TileGenerateReqServ::TileGenerateReqMakeTile_var request() {
    CORBA::Object_var obj = clientOrb()->string_to_object(
        m_run.corbaname("Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile").c_str());
    return TileGenerateReqServ::TileGenerateReqMakeTile::_narrow(obj);
  }

  fvtest::SystemRun m_run;
  std::unique_ptr<fvtest::ChildProcess> m_program;
};

TEST_F(ParquetaProgram, BindsItsNamesAtTheContractPaths) {
  const std::string top = list("Parqueta0.rtc");
  EXPECT_NE(top.find("TileGenerateReqServ.port"), std::string::npos) << top;
  EXPECT_NE(top.find("TileGenerateStsServ.port"), std::string::npos) << top;
  EXPECT_NE(top.find("inCoordAdditinalData.inport"), std::string::npos) << top;
  EXPECT_NE(top.find("control"), std::string::npos) << top;
  EXPECT_NE(list("Parqueta0.rtc/TileGenerateStsServ.port").find("TileGenerateNotice"),
            std::string::npos);
}

struct RemoteCase {
  CORBA::ULong p1, p2, p3;
  double p4, p5, p6, p7;
  CORBA::ULong p8;
  CORBA::UShort result;
  const char* line;  // expected ParamErr values, or nullptr when accepted
};

TEST_F(ParquetaProgram, RemoteSetAnswersEveryEdgeCaseWithItsResultAndLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RemoteCase cases[] = {
      {0, 1, 1, 1, 1, 1, 1, 18, 1, "0, 1, 1, 1, 1, 1, 1, 18"},
      {4, 1, 1, 1, 1, 1, 1, 18, 1, "4, 1, 1, 1, 1, 1, 1, 18"},
      {1, 0, 1, 1, 1, 1, 1, 18, 1, "1, 0, 1, 1, 1, 1, 1, 18"},
      {1, 4, 1, 1, 1, 1, 1, 18, 1, "1, 4, 1, 1, 1, 1, 1, 18"},
      {1, 1, 0, 1, 1, 1, 1, 18, 1, "1, 1, 0, 1, 1, 1, 1, 18"},
      {1, 1, 1, 0, 1, 1, 1, 18, 1, "1, 1, 1, 0, 1, 1, 1, 18"},
      {1, 1, 1, 1, -2.5, 1, 1, 18, 1, "1, 1, 1, 1, -2.5, 1, 1, 18"},
      {1, 1, 1, 1, 1, nan, 1, 18, 1, "1, 1, 1, 1, 1, nan, 1, 18"},
      {1, 1, 1, 1, 1, 1, 0, 18, 1, "1, 1, 1, 1, 1, 1, 0, 18"},
      {1, 1, 1, 1, 1, 1, 1, 17, 1, "1, 1, 1, 1, 1, 1, 1, 17"},
      {1, 1, 1, 1, 1, 1, 1, 22, 1, "1, 1, 1, 1, 1, 1, 1, 22"},
      {3, 3, 4294967295u, 0.5, 0.5, 0.5, 0.5, 21, 0, nullptr},
      {1, 3, 1, 35.1, 139.2, 35.3, 139.4, 18, 0, nullptr},
  };
  auto req = request();
  ASSERT_FALSE(CORBA::is_nil(req));
  for (const RemoteCase& c : cases) {
    EXPECT_EQ(req->usSetTileGenerateReqMakeTile(c.p1, c.p2, c.p3, c.p4, c.p5, c.p6, c.p7, c.p8),
              c.result);
    if (c.line) {
      EXPECT_TRUE(waitForLine(
          std::string("[error]TileGenerateReqMakeTileSVC_impl::usSetTileGenerateReqMakeTile():"
                      "ParamErr = ") +
              c.line,
          5s))
          << c.line;
    }
  }
  // The component takes the last accepted request as it was set: rejected ones changed
  // nothing. (It takes it at once, so the mailbox itself may already be emptied again
  // by the failure that follows with no image store.)
  EXPECT_TRUE(waitForLine(
      "[debug]GetTileGenerateReqMakeTile(),Param1 = 1,Param2 = 3,Param3 = 1,Param4 = 35.1,"
      "Param5 = 139.2,Param6 = 35.3,Param7 = 139.4,Param8 = 18",
      5s));
}

TEST_F(ParquetaProgram, LogsOneGuardLinePerCycleForEachUnjoinedNoticeConsumer) {
  m_program->skipPending();
  size_t image = 0, map = 0;
  m_program->waitLine(
      [&](const std::string& line) {
        image += line == "[nil]m_AddDBNoticeCons is not assigned";
        map += line == "[nil]m_MapDataDBNoticeCons is not assigned";
        return false;
      },
      1000ms);
  // 20 cycles a second, one line of each in every cycle: never more, and a busy machine
  // may skip some (a late cycle is skipped, not run twice); the second along may be cut
  // off by the end of the second.
  EXPECT_GE(image, 5u);
  EXPECT_LE(image, 25u);
  EXPECT_LE(std::max(image, map) - std::min(image, map), 1u);
}

TEST_F(ParquetaProgram, TerminationEndsWithZeroAndRemovesItsNames) {
  m_program->signal(SIGTERM);
  EXPECT_EQ(m_program->wait(10s), 0);
  EXPECT_TRUE(fvtest::waitNotBound(m_run.port(), "Parqueta0.rtc", 5s));
  EXPECT_EQ(list("").find("Parqueta0"), std::string::npos);
}

// A program whose ORB cannot listen where it is told ends at once instead of waiting
// for a signal with no component.
TEST(ParquetaProgramStart, EndsWithOneWhenItsEndpointIsTaken) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string dir = fvtest::makeTempDir();
  fvtest::ChildProcess program(
      kBin + "/ParquetaComp",
      {"-o", "corba.endpoint: giop:tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "-o",
       "corba.nameservers: 127.0.0.1:" + std::to_string(fvtest::freeLoopbackPort())},
      dir + "/ParquetaComp.err");
  EXPECT_EQ(program.wait(10s), 1);
  EXPECT_EQ(fvtest::readFile(dir + "/ParquetaComp.err"), "");
  ::close(taken);
}

}  // namespace
