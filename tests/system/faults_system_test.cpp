// The operator's day through real processes with the faults a field system meets: each
// program killed (SIGKILL) and started again in turn, the naming service killed and
// started again empty, a frozen worker (SIGSTOP, then SIGCONT). Every console request
// ends with a completion code within a bound, the request after each fault succeeds with
// nothing done by hand but starting the killed program again, and both stores' databases
// pass SQLite's integrity check after every kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/system/console_lines.h"
#include "tests/system/whole_system_test.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

struct Program {
  const char* exe;
  const char* instance;
};

// In the order they start: Regento last, so that its start-up finds every peer.
// clang-format off
const Program kPrograms[] = {
  {FV_ADDITIONAL_DATA_STORE, "AdditionalDataStore0"},
  {FV_MAP_DATA_STORE,        "MapDataStore0"},
  {FV_PARQUETA,              "Parqueta0"},
  {FV_VISTREL,               "Vistrel0"},
  {FV_ROVANTA,               "Rovanta0"},
  {FV_BLENDORA,              "Blendora0"},
  {FV_CRAWLERCAM,            "CrawlerCam0"},
  {FV_REGENTO,               "Regento0"},
};
// clang-format on

// PRAGMA integrity_check's answer for the database at path ("ok" when it is sound). Opened
// for writing, as its store opens it again, so that a transaction the kill cut short is
// rolled back first.
std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    answer = std::string("cannot open: ") + sqlite3_errmsg(db);
  } else {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!answer.empty()) answer += "; ";
        answer += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
    } else {
      answer = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

class FaultsSystem : public fvtest::WholeSystemTest {
 protected:
  void TearDown() override {
    stopConsole();
    for (auto it = std::rbegin(kPrograms); it != std::rend(kPrograms); ++it) {
      auto found = m_programs.find(it->instance);
      if (found != m_programs.end()) fvtest::SystemRun::stop(*found->second);
    }
    m_programs.clear();
    WholeSystemTest::TearDown();
  }

  std::vector<std::string> options() const {
    // A registration whose answer was lost with its store fails soon; and a program
    // started again is joined within half a second (the shipped full round is 3 s, and at
    // the shipped 1 Hz a consumer's guard may not speak in allJoined's quiet window).
    return fvtest::wholeSystemOptions(
        FV_SOURCE_DIR, m_run.address(), m_cRoot,
        {"parqueta.registration_wait_ms: 3000", "naming.check_ms: 500"});
  }

  void start(const Program& p) {
    const std::string name = fs::path(p.exe).filename().string();
    m_programs[p.instance] =
        std::make_unique<ChildProcess>(p.exe, options(), m_run.dir() + "/" + name + ".err");
    ASSERT_TRUE(
        fvtest::waitBound(m_run.port(), std::string(p.instance) + ".rtc/control", Ms(15000)))
        << p.instance;
  }

  // Killed at once, both stores' databases checked, started again; then until every
  // program's consumers are joined again.
  void killAndRestart(std::initializer_list<const char*> instances) {
    for (const char* instance : instances) {
      ChildProcess& p = *m_programs.at(instance);
      p.signal(SIGKILL);
      EXPECT_EQ(p.wait(Ms(5000)), 128 + SIGKILL) << instance;
    }
    for (const char* db : {"/DBRelateData/AdditionalData.sqlite", "/DBRelateData/MapData.sqlite"}) {
      EXPECT_EQ(integrity(m_cRoot + db), "ok") << db << " after killing " << *instances.begin();
    }
    for (const char* instance : instances) {
      for (const Program& p : kPrograms) {
        if (std::string(p.instance) == instance) start(p);
      }
    }
    allJoined();
  }

  // SIGSTOP, then until the program is wholly stopped: a request sent sooner may still be
  // taken and carried out half-way, and its answer then comes only once it runs again.
  void freeze(const char* instance) {
    ChildProcess& p = *m_programs.at(instance);
    p.signal(SIGSTOP);
    ASSERT_TRUE(p.waitStopped(Ms(10000))) << instance << " did not stop";
  }

  // SIGCONT, then until its component answers calls again.
  void thaw(const char* instance) {
    m_programs.at(instance)->signal(SIGCONT);
    EXPECT_TRUE(fvtest::waitBound(m_run.port(), std::string(instance) + ".rtc/control", Ms(15000)))
        << instance << " does not answer again";
  }

  void allJoined() {
    for (auto& [instance, program] : m_programs) {
      EXPECT_TRUE(fvtest::waitGuardsQuiet(*program)) << instance << " still has a peer missing";
    }
  }

  // Every program and the console, then until Regento's start-up has ended.
  void startAll() {
    for (const Program& p : kPrograms) {
      if (std::string(p.instance) == "Regento0") {
        m_console = std::make_unique<ChildProcess>(
            FV_CONSOLE, options(), m_run.dir() + "/fvconsole.err", ChildProcess::Input::kPipe);
        ASSERT_TRUE(fvtest::waitBound(m_run.port(), "Orchenza0.rtc/control", Ms(15000)));
      }
      start(p);
    }
    startUpDone();
  }

  // Regento's start-up after it started again: requests still in the console's mailboxes
  // are refused while it runs (23); it ends ready with code 0. (The console prints a mode
  // only when it differs from the last one it saw, which a quick start-up may hide.)
  void startUpDone() {
    for (std::string line = answer(); line.compare(0, 16, "completion = 0 (") != 0;
         line = answer()) {
      ASSERT_EQ(line.substr(0, 17), "completion = 23 (") << line;
    }
  }

  // A request's completion, which never takes longer than the bound: a killed or frozen
  // peer costs the manager at most its call time-outs per cycle, never a stalled cycle.
  std::string request(const std::string& command, Ms bound = Ms(30000)) {
    return fvtest::consoleRequest(*m_console, command, bound);
  }
  std::string answer() { return fvtest::consoleAnswer(*m_console, Ms(30000)); }

  std::map<std::string, std::unique_ptr<ChildProcess>> m_programs;
};

TEST_F(FaultsSystem, EveryRequestEndsWithItsCodeAndTheNextOneSucceedsAfterEachFault) {
  startAll();

  killAndRestart({"Regento0"});
  startUpDone();
  EXPECT_EQ(request("register crawler2").substr(0, 17), "completion = 2 (d");

  killAndRestart({"AdditionalDataStore0"});
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 20", Ms(60000)).substr(0, 17),
            "completion = 8 (d");

  killAndRestart({"Parqueta0"});
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 19", Ms(60000)).substr(0, 17),
            "completion = 8 (d");

  // The map store killed as it registers a tile set (the request goes out as Parqueta
  // writes its registration line): the request ends done, or failed when the store died
  // before its answer, and the same request then succeeds.
  ChildProcess& parqueta = *m_programs.at("Parqueta0");
  parqueta.skipPending();
  ASSERT_TRUE(m_console->writeInput("make-tiles 1 1 1 36.085 140.095 36.045 140.115 18 wait\n"));
  ASSERT_TRUE(parqueta.waitLineStartingWith("[debug]usSetMapDBReqRegistAddData()", Ms(60000)));
  killAndRestart({"MapDataStore0"});
  const std::string cut_short = answer();
  EXPECT_TRUE(cut_short.compare(0, 17, "completion = 8 (d") == 0 ||
              cut_short.compare(0, 17, "completion = 9 (f") == 0)
      << cut_short;
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 18", Ms(60000)).substr(0, 17),
            "completion = 8 (d");
  EXPECT_EQ(request("display 1 0 0").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(fvtest::pictured(fvtest::consoleSaved(*m_console, "map", m_run.dir() + "/map.png")));

  killAndRestart({"Vistrel0", "CrawlerCam0"});
  EXPECT_EQ(request("display 1 live 0").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(
      fvtest::pictured(fvtest::consoleSaved(*m_console, "view", m_run.dir() + "/live.png")));

  killAndRestart({"Blendora0"});
  EXPECT_EQ(request("display 0 stored 1").substr(0, 18), "completion = 12 (d");

  // The naming service started again empty: every program binds its names again, the
  // connections already joined keep working meanwhile, and a program started after it is
  // found through it.
  m_run.restartNaming();
  ASSERT_TRUE(m_run.waitReady(Ms(10000)));
  for (const Program& p : kPrograms) {
    EXPECT_TRUE(fvtest::waitBound(m_run.port(), std::string(p.instance) + ".rtc/control", Ms(5000)))
        << p.instance << " not bound again";
  }
  EXPECT_TRUE(fvtest::waitBound(m_run.port(), "Orchenza0.rtc/control", Ms(5000)));
  EXPECT_EQ(request("zoom out").substr(0, 18), "completion = 16 (d");

  killAndRestart({"Rovanta0"});
  EXPECT_EQ(request("display 1 stored 1").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(
      fvtest::pictured(fvtest::consoleSaved(*m_console, "view", m_run.dir() + "/stored.png")));

  // A frozen crawler-select worker: the slide forwarded to it fails with its code, and
  // once it runs again the same slide succeeds.
  freeze("Rovanta0");
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 22 (f");
  thaw("Rovanta0");
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 21 (d");
}

// A request Regento cannot hand to a frozen worker ends with its failure code at once,
// not after the console's whole wait. A slide's failure returns to ready; a display
// update's leaves the error mode, which ends by itself with a new start-up
// (regento.error_recovery_ms), so once the worker runs again the next request succeeds
// with no rtmctl call.
TEST_F(FaultsSystem, ARequestToAFrozenWorkerEndsAtOnceAndRegentoRecoversByItself) {
  startAll();

  freeze("Blendora0");
  EXPECT_EQ(request("arrow view 2", Ms(5000)).substr(0, 18), "completion = 22 (f");
  thaw("Blendora0");
  EXPECT_EQ(request("display 0 stored 1").substr(0, 18), "completion = 12 (d");

  freeze("Blendora0");
  EXPECT_EQ(request("display 0 live 0", Ms(5000)).substr(0, 18), "completion = 13 (f");
  thaw("Blendora0");
  // The start-up that ends mode 7 posts code 0 for the console to see.
  EXPECT_EQ(answer().substr(0, 16), "completion = 0 (");
  EXPECT_EQ(request("display 0 stored 1").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(
      fvtest::pictured(fvtest::consoleSaved(*m_console, "view", m_run.dir() + "/stored.png")));
}

}  // namespace
