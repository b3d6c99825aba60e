// The map store on one test host and its PostgreSQL database on another, reached over
// TCP. A registration is held at the database (the test locks the tiles table) and the
// link between the two hosts is cut while it and more requests run: every request ends
// with the failure notice of its kind, nothing of the registration is left, and once the
// link is back the same registration and the next requests succeed.
//
// The naming service, fvclient and this test stay on the machine itself: the store's
// servers are on Unix sockets, which every host reaches through the shared file system.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "stores/logic/pg_db.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_server.h"
#include "tests/support/system_run.h"
#include "tests/support/test_network.h"
#include "tests/support/tile_metadata.h"

namespace fs = std::filesystem;
using fv::stores::PgConnection;
using fv::stores::PgRows;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

constexpr const char* kStoreAddress = "10.214.16.1";
constexpr const char* kDatabaseAddress = "10.214.16.2";
const char* const kMapNotice = "MapDataStore0.rtc/MapDataDBStsServ.port/MapDataDBNotice";

class StoreDatabaseHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    m_net = std::make_unique<fvtest::TestNetwork>(m_run.dir() + "/network.log");
    if (!m_net->ok()) GTEST_SKIP() << "no test hosts on this machine: " << m_net->why();
    if (!fvtest::PgServer::missing().empty()) GTEST_SKIP() << fvtest::PgServer::missing();
    ASSERT_TRUE(m_net->addHost("store", kStoreAddress));
    ASSERT_TRUE(m_net->addHost("db", kDatabaseAddress));
    fvtest::PgServerOptions on_db_host;
    on_db_host.launcher = {m_net->ipTool(), "netns", "exec", m_net->netns("db")};
    on_db_host.tcp_address = kDatabaseAddress;
    m_pg = std::make_unique<fvtest::PgServer>(on_db_host);
    ASSERT_TRUE(m_pg->ok()) << m_pg->why();
    const std::string local = m_pg->freshDatabase("maps");
    ASSERT_FALSE(local.empty()) << m_pg->sqlError();
    m_dbname = local.substr(local.find("dbname=") + 7);
    m_dbname = m_dbname.substr(0, m_dbname.find(' '));
    // The test's own way in: the server's Unix socket, which no cut reaches.
    ASSERT_TRUE(m_local.open(local));

    m_c = m_run.makeCRoot(FV_SOURCE_DIR, {});
    m_run.enter();
    ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  }

  void TearDown() override {
    if (m_store) SystemRunStop(*m_store);
    m_store.reset();
    m_local.close();
    m_pg.reset();
    m_net.reset();
    m_run.end(HasFailure());
  }

  static void SystemRunStop(ChildProcess& p) { fvtest::SystemRun::stop(p); }

  void startStore() {
    // Short keepalives: a lost database shows within seconds, not the system's hours.
    const std::string connection = m_pg->tcpConnection(m_dbname) +
                                   " connect_timeout=2 keepalives_idle=1 keepalives_interval=1"
                                   " keepalives_count=2 tcp_user_timeout=2000";
    const std::vector<std::string> args = {"-f", std::string(FV_SOURCE_DIR) + "/etc/system.conf",
                                           "-o", "corba.nameservers: " + m_run.address(),
                                           "-o", "system.c_root: " + m_c,
                                           "-o", "exec_cxt.periodic.rate: 50",
                                           "-o", "store.backend: postgresql",
                                           "-o", "store.connection: " + connection};
    m_store = std::make_unique<ChildProcess>(m_net->ipTool(),
                                             m_net->inHost("store", FV_MAP_DATA_STORE, args),
                                             m_run.dir() + "/MapDataStoreComp.err");
    ASSERT_TRUE(m_store->waitLineStartingWith("[debug]MapDataStore: database ", Ms(20000)));
    ASSERT_TRUE(fvtest::waitBound(m_run.port(), kMapNotice, Ms(10000)));
  }

  // A tile set of `columns` x 1 tiles on disk and its metadata file.
  void writeTileSet(const std::string& set, uint32_t columns) {
    const Json::Value doc = fvtest::tileMetadata(set, "plan-net", 20, 100, 200, columns, 1);
    for (const std::string& key : doc.getMemberNames()) {
      const std::string folder =
          m_c + "/DBRelateData/MapData/Tile/" + doc[key]["folderpath"].asString();
      fs::create_directories(folder);
      fvtest::writeFile(folder + "/" + doc[key]["tilename"].asString(), "png");
    }
    fs::create_directories(m_c + "/workspace/tmp");
    fvtest::writeFile(m_c + "/workspace/tmp/MapData.Json", Json::StyledWriter().write(doc));
  }

  // fvclient to its end: its "notice = ..." line, or "" when it gave none.
  std::string client(const std::vector<std::string>& args, int timeout_s = 40) {
    std::vector<std::string> all = {"-n", m_run.address(), "--timeout", std::to_string(timeout_s)};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess c(FV_CLIENT, all, m_run.dir() + "/fvclient.err");
    fvtest::Line line;
    const bool got = c.waitLineStartingWith("notice = ", Ms(timeout_s * 1000 + 5000), &line);
    c.wait(Ms(10000));
    return got ? line.text : std::string();
  }

  int64_t count(const char* sql) {
    const fv::Result<PgRows> r = m_local.query(sql);
    EXPECT_TRUE(r) << r.message();
    return r && r->rows() == 1 ? r->integer(0, 0) : -1;
  }

  // True once a statement of the store waits for a lock at the database.
  bool waitStoreBlocked() {
    const auto until = fvtest::Clock::now() + Ms(20000);
    while (fvtest::Clock::now() < until) {
      if (count("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name ="
                " 'fieldview-store' AND wait_event_type = 'Lock'") > 0) {
        return true;
      }
      std::this_thread::sleep_for(Ms(50));  // between two looks, not a wait for a state
    }
    return false;
  }

  fvtest::SystemRun m_run;
  std::unique_ptr<fvtest::TestNetwork> m_net;
  std::unique_ptr<fvtest::PgServer> m_pg;
  PgConnection m_local;
  std::string m_dbname;
  std::string m_c;
  std::unique_ptr<ChildProcess> m_store;
};

TEST_F(StoreDatabaseHosts, RequestsEndWithTheirNoticesWhileTheLinkIsCutAndSucceedOnceItIsBack) {
  startStore();
  writeTileSet("20240501_net_1", 3);
  ASSERT_EQ(client({"register-tiles", "c:/workspace/tmp/MapData.Json"}), "notice = 0, 1");
  ASSERT_EQ(client({"map-info", "1", "20"}), "notice = 2, 1");

  // The next registration is held at the database, inside its transaction.
  writeTileSet("20240501_net_2", 40);
  ASSERT_TRUE(m_local.run("BEGIN"));
  ASSERT_TRUE(m_local.run("LOCK TABLE tiles IN SHARE MODE"));
  auto registration = std::async(std::launch::async, [this] {
    return client({"register-tiles", "c:/workspace/tmp/MapData.Json"});
  });
  ASSERT_TRUE(waitStoreBlocked()) << "the registration never reached the database";

  ASSERT_TRUE(m_net->cut("store", kDatabaseAddress));
  // Requests behind it in the store's queue, and one sent once it has failed.
  auto info = std::async(std::launch::async, [this] { return client({"map-info", "1", "20"}); });
  auto list = std::async(std::launch::async, [this] {
    return client({"make-synthesis-list", "1"});
  });
  EXPECT_EQ(registration.get(), "notice = 1, 0");
  EXPECT_EQ(info.get(), "notice = 3, 0");
  EXPECT_EQ(list.get(), "notice = 7, 0");
  EXPECT_EQ(client({"map-tile", "1", "20", "100", "200"}), "notice = 5, 0");
  EXPECT_TRUE(m_store->waitLineStartingWith("[error]Tile set failed = ", Ms(1000)));

  ASSERT_TRUE(m_net->restore("store"));
  ASSERT_TRUE(m_local.run("ROLLBACK"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tiles WHERE set_folder = '20240501_net_2'"), 0)
      << "nothing of the failed registration";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tile_sets WHERE set_folder = '20240501_net_2'"), 0);

  // Over the restored link the store connects again by itself.
  EXPECT_EQ(client({"register-tiles", "c:/workspace/tmp/MapData.Json"}), "notice = 0, 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tiles WHERE set_folder = '20240501_net_2'"), 40);
  EXPECT_EQ(client({"map-info", "1", "20"}), "notice = 2, 1");
  EXPECT_EQ(client({"make-synthesis-list", "1"}), "notice = 6, 1");
}

}  // namespace
