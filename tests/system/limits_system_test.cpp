// What one caller can make a program hold, through real processes: the image store,
// Parqueta (and, for the tile job, the map store and fvclient) on the shipped
// configuration with small limits set by -o lines; this test is the caller. Each limit
// refuses what is over it with its line, and the program goes on serving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <omniORB4/CORBA.h>
#include <poll.h>
#include <rtm/DataTypes.h>
#include <rtm/testing/LocalOrb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <RtmTransport.hh>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AdditinalDataDBControl.hh"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_run.h"

using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

const char* const kRegister =
    "AdditionalDataStore0.rtc/AdditionalDBReqServ.port/AddDBReqRegistAddData";
const char* const kImageStoreControl = "AdditionalDataStore0.rtc/control";
const char* const kAddNotice = "AdditionalDataStore0.rtc/AdditionalDBStsServ.port/AddDBNotice";
const char* const kMapNotice = "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice";
const char* const kCoordIn = "Parqueta0.rtc/inCoordAdditinalData.inport";
const char* const kTileRequest = "Parqueta0.rtc/TileGenerateReqServ.port/TileGenerateReqMakeTile";

template <class T>
typename T::_var_type resolve(int port, const std::string& path) {
  CORBA::Object_var obj;
  if (fvtest::lookup(port, path, &obj) != fvtest::Lookup::kBound) return T::_nil();
  return T::_narrow(obj);
}

// True when the peer closed fd within timeout: the ORB sends GIOP's CloseConnection
// ("GIOP" ...) and closes, or closes or resets it.
bool closedByPeer(int fd, Ms timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char head[4] = {};
  const ssize_t n = recv(fd, head, sizeof head, MSG_DONTWAIT);
  return n <= 0 || (n == 4 && std::string(head, 4) == "GIOP");
}

int threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

class LimitsSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // This process holds the idle connections: its own open-file limit goes up too.
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {"aerial"});
    m_run.enter();
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  }

  void TearDown() override {
    for (int fd : m_sockets) close(fd);
    m_run.end(HasFailure());
  }

  std::vector<std::string> options(const std::vector<std::string>& extra) const {
    std::vector<std::string> all = {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
                                    "-o", "corba.nameservers: " + m_run.address(),
                                    "-o", "system.c_root: " + m_c,
                                    "-o", "exec_cxt.periodic.rate: 50"};
    for (const std::string& line : extra) {
      all.push_back("-o");
      all.push_back(line);
    }
    return all;
  }

  // Waits for the store's control object too: the program binds it after the ports its
  // component registers, so a provider found bound does not mean `rtmctl state` finds it.
  ChildProcess* startImageStore(const std::vector<std::string>& extra) {
    ChildProcess* p = m_run.start(FV_ADDITIONAL_DATA_STORE, options(extra));
    EXPECT_TRUE(fvtest::waitBound(m_run.port(), kRegister, Ms(10000)));
    EXPECT_TRUE(fvtest::waitBound(m_run.port(), kImageStoreControl, Ms(10000)));
    return p;
  }

  // `rtmctl state` from a process of its own: new connections are served.
  int rtmctlState(const std::string& instance) {
    ChildProcess c(FV_RTMCTL, {"-n", m_run.address(), "-t", "3000", "state", instance},
                   m_run.dir() + "/rtmctl.err");
    const int code = c.wait(Ms(10000));
    if (code != 0) ADD_FAILURE() << "rtmctl: " << fvtest::readFile(m_run.dir() + "/rtmctl.err");
    return code;
  }

  void openIdle(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = fvtest::connectLoopback(port);
      ASSERT_GE(fd, 0) << i;
      m_sockets.push_back(fd);
    }
  }

  fvtest::SystemRun m_run;
  std::string m_c;
  std::vector<int> m_sockets;
};

// A text over limits.max_text_bytes is refused at the mailbox; one under it that the
// store refuses is logged cut with its length; requests over the queued bytes are
// refused with their line; the store serves on.
TEST_F(LimitsSystem, TextsAndQueuedBytesOverTheirLimitsAreRefusedWithTheirLines) {
  // The periodic cycles alone, 10 s apart: the requests set here stay queued.
  ChildProcess* store = startImageStore(
      {"limits.max_text_bytes: 1000000", "limits.max_queued_bytes: 1500000",
       "exec_cxt.pure_periodic: YES", "AdditionalDataStore0.exec_cxt.periodic.rate: 0.1"});
  ASSERT_TRUE(store->waitLineStartingWith(
      "[debug]limits: text 1000000 bytes, data-port item 67108864 bytes, queued requests "
      "1500000 bytes, logged text 1024 bytes, dispatch threads 32, connections 4096, idle "
      "connection 10 s, open files ",
      Ms(5000)));
  auto reg = resolve<AdditionalDBReqServ::AddDBReqRegistAddData>(m_run.port(), kRegister);
  ASSERT_FALSE(CORBA::is_nil(reg));
  const std::string op = "AddDBReqRegistAddDataSVC_impl::usSetAddDBReqRegistAddData()";

  EXPECT_EQ(reg->usSetAddDBReqRegistAddData(std::string(2000000, 'x').c_str()), 1);
  EXPECT_TRUE(store->waitLine(
      [&](const std::string& l) {
        return l == "[error]" + op +
                        ":a text of 2000000 bytes is over the limit of 1000000 bytes "
                        "(limits.max_text_bytes); refused";
      },
      Ms(5000)));

  // Two fit the queued bytes; a cycle that serves one between the sets makes room for
  // one more, so the refusal comes at the third set or the fourth.
  char kept = 0;
  int sets = 0;
  for (char c : std::string("abcd")) {
    ++sets;
    if (reg->usSetAddDBReqRegistAddData(std::string(700000, c).c_str()) != 0) break;
    kept = c;
  }
  EXPECT_GE(sets, 3);
  EXPECT_NE(kept, 'd');
  // On a busy machine the store may serve the first set before the refusal comes: its
  // line is kept wherever it passes.
  std::optional<std::string> first_served;
  fvtest::Line refused;
  ASSERT_TRUE(store->waitLine(
      [&](const std::string& l) {
        if (!first_served && l.rfind("[error]Register refused = ", 0) == 0) first_served = l;
        return l.rfind("[error]" + op + ":queued requests keep ", 0) == 0;
      },
      Ms(5000), &refused));
  EXPECT_NE(refused.text.find("bytes is over the limit of 1500000 bytes (limits.max_queued_bytes)"),
            std::string::npos)
      << refused.text;

  // The store goes on serving: the get answers with the last text kept.
  CORBA::String_var last;
  reg->GetAddDBReqRegistAddData(last.out());
  EXPECT_EQ(std::string(last.in()), std::string(700000, kept));

  // Served in their order at the next cycles: no such folder, and the line shows the text
  // cut.
  if (!first_served) {
    fvtest::Line line;
    ASSERT_TRUE(store->waitLineStartingWith("[error]Register refused = ", Ms(25000), &line));
    first_served = line.text;
  }
  EXPECT_EQ(first_served->substr(0, 26 + 1024 + 17),
            "[error]Register refused = " + std::string(1024, 'a') + "...(700000 bytes)");
  EXPECT_LT(first_served->size(), 4096u);
}

// A data-port item whose decoded size passes limits.max_item_bytes is refused at the
// in-port, before it is decoded; the next item is taken.
TEST_F(LimitsSystem, AnInPortItemOverTheLimitIsRefusedAndTheNextIsTaken) {
  ChildProcess* parqueta = m_run.start(FV_PARQUETA, options({"limits.max_item_bytes: 1000000"}));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kCoordIn, Ms(10000)));
  auto in = resolve<RTMTransport::InPortCdr>(m_run.port(), kCoordIn);
  ASSERT_FALSE(CORBA::is_nil(in));
  auto put = [&](CORBA::ULong strings) {
    RTC::TimedStringSeq item;
    item.data.length(strings);
    for (CORBA::ULong i = 0; i < strings; ++i) item.data[i] = CORBA::string_dup("");
    cdrMemoryStream out;
    item >>= out;
    RTMTransport::CdrBytes bytes(static_cast<CORBA::ULong>(out.bufSize()),
                                 static_cast<CORBA::ULong>(out.bufSize()),
                                 static_cast<CORBA::Octet*>(out.bufPtr()), false);
    return in->put(bytes);
  };
  // 12 + 200,000 x 8 - 3 bytes, plus 200,000 x 40.
  EXPECT_FALSE(put(200000));
  EXPECT_TRUE(parqueta->waitLine(
      [](const std::string& l) {
        return l ==
               "[error]in-port inCoordAdditinalData: an item of 9600009 bytes is over the limit "
               "of 1000000 bytes (limits.max_item_bytes); refused";
      },
      Ms(5000)));
  EXPECT_TRUE(put(100));
}

// 2,000 idle connections cost a socket each: threads only for the first
// corba.connection_threads (64) and the pool's (corba.max_server_threads, 32), not one each;
// the store stays reachable for a new client; a connection that never sends is closed
// after the idle time.
TEST_F(LimitsSystem, TwoThousandIdleConnectionsLeaveTheProgramReachable) {
  const int port = fvtest::freeLoopbackPort();
  // The store's own log (its naming look-ups and rebinds, a stop signal) lands in the run
  // folder, which a failed run keeps: a name found missing later is told apart there.
  ChildProcess* store = startImageStore(
      {"corba.endpoint: giop:tcp:127.0.0.1:" + std::to_string(port), "corba.idle_connection_s: 3",
       "logger.enable: YES", "logger.orb_trace_level: 0",
       "logger.file_name: " + m_run.dir() + "/AdditionalDataStoreComp.log"});
  const int threads_before = threadsOf(store->pid());
  openIdle(port, 2000);
  EXPECT_EQ(rtmctlState("AdditionalDataStore0"), 0);
  EXPECT_LE(threadsOf(store->pid()), threads_before + 64 + 32);
  // Dropped within the idle time and a scan (3 s each).
  EXPECT_TRUE(closedByPeer(m_sockets.front(), Ms(12000)));
  EXPECT_TRUE(closedByPeer(m_sockets.back(), Ms(2000)));
  EXPECT_EQ(rtmctlState("AdditionalDataStore0"), 0);
}

// Past corba.max_connections the store refuses connections with one line (omniORB hands
// a connection to the check when its first bytes arrive); the half-sent requests it took
// are closed by the idle scan; then new connections are served again.
TEST_F(LimitsSystem, ConnectionsPastTheBoundAreRefusedAndHalfRequestsClosed) {
  const int port = fvtest::freeLoopbackPort();
  ChildProcess* store =
      startImageStore({"corba.endpoint: giop:tcp:127.0.0.1:" + std::to_string(port),
                       "corba.max_connections: 64", "corba.idle_connection_s: 2"});
  openIdle(port, 100);
  // The start of a GIOP header: each connection now waits for the rest of a request.
  for (int fd : m_sockets) ASSERT_EQ(send(fd, "GIOP", 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(store->waitLine(
      [](const std::string& l) {
        return l.rfind("[warning]connections: ", 0) == 0 &&
               l.find(
                   " sockets open, the limit is 64 (corba.max_connections); new connections "
                   "refused until idle ones close") != std::string::npos;
      },
      Ms(5000)));
  std::this_thread::sleep_for(Ms(300));
  int refused = 0;
  for (int fd : m_sockets) refused += closedByPeer(fd, Ms(0));
  EXPECT_GE(refused, 36);  // at least those past the bound, at once
  int closed = 0;
  for (int fd : m_sockets) closed += closedByPeer(fd, Ms(8000));
  EXPECT_EQ(closed, 100);
  EXPECT_EQ(rtmctlState("AdditionalDataStore0"), 0);
  EXPECT_TRUE(
      store->waitLineStartingWith("[debug]connections: below the limit of 64 again", Ms(5000)));
}

// A tile job with less free disk on the "c:/" root than the floor fails with its notice
// and one line; Parqueta goes on serving.
TEST_F(LimitsSystem, ATileJobBelowTheDiskFloorFailsWithItsNotice) {
  const std::vector<std::string> stores = {
      "AdditionalDataStore0.conf.default.import_on_first_start: aerial"};
  ChildProcess* image_store = m_run.start(FV_ADDITIONAL_DATA_STORE, options(stores));
  m_run.start(FV_MAP_DATA_STORE, options({}));
  ASSERT_TRUE(image_store->waitLineStartingWith("[debug]Registered = aerial", Ms(10000)));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kAddNotice, Ms(10000)));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kMapNotice, Ms(10000)));
  // A floor no disk here has free: 1 EB.
  ChildProcess* parqueta =
      m_run.start(FV_PARQUETA, options({"parqueta.min_free_disk_mb: 1099511627776"}));
  ASSERT_TRUE(parqueta->waitLineStartingWith("[debug]parqueta.min_free_disk_mb = 1099511627776",
                                             Ms(10000)));
  ASSERT_TRUE(fvtest::waitBound(m_run.port(), kTileRequest, Ms(10000)));
  auto client = [&] {
    ChildProcess c(FV_CLIENT,
                   {"-n", m_run.address(), "--timeout", "30", "make-tiles", "1", "1", "1", "36.085",
                    "140.095", "36.045", "140.115", "20"},
                   m_run.dir() + "/fvclient.err");
    fvtest::Line line;
    c.waitLineStartingWith("notice = ", Ms(35000), &line);
    c.wait(Ms(10000));
    return line.text;
  };
  EXPECT_EQ(client(), "notice = 1, 1");
  EXPECT_TRUE(parqueta->waitLineStartingWith(
      "[error]Tile create error->free disk space is below the floor!! = ", Ms(5000)));
  EXPECT_EQ(client(), "notice = 1, 1");
}

}  // namespace
