// The whole system split over test hosts: every program in a network namespace of its
// own with its own address on one bridge, the naming service on one of them, each
// program's servers on its host's address (`corba.endpoint`), the operator's requests
// through fvconsole on a host of its own. While requests run, one link is cut with
// nftables and restored: first between the manager and the crawler-view worker, then
// between the crawler-view worker and the crawler-select worker. Checked: the guards' lines
// while a link is cut, a completion code for every request, and the next request over the
// restored link succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/system_run.h"
#include "tests/support/test_network.h"
#include "tests/system/console_lines.h"

namespace fs = std::filesystem;
using fvtest::ChildProcess;
using fvtest::Ms;

namespace {

constexpr const char* kNamingAddress = "10.214.14.1";
constexpr const char* kNamingPort = "2809";

struct Host {
  const char* name;
  const char* address;
  const char* exe;  // empty for the naming service's host and the console's
  const char* instance;
};

// clang-format off
const Host kHosts[] = {
  {"naming",   kNamingAddress, "",                       ""},
  {"imagedb",  "10.214.14.2",  FV_ADDITIONAL_DATA_STORE, "AdditionalDataStore0"},
  {"mapdb",    "10.214.14.3",  FV_MAP_DATA_STORE,        "MapDataStore0"},
  {"parqueta", "10.214.14.4",  FV_PARQUETA,              "Parqueta0"},
  {"vistrel",  "10.214.14.5",  FV_VISTREL,               "Vistrel0"},
  {"rovanta",  "10.214.14.6",  FV_ROVANTA,               "Rovanta0"},
  {"blendora", "10.214.14.7",  FV_BLENDORA,              "Blendora0"},
  {"camera",   "10.214.14.8",  FV_CRAWLERCAM,            "CrawlerCam0"},
  {"console",  "10.214.14.9",  "",                       ""},
  {"regento",  "10.214.14.10", FV_REGENTO,               "Regento0"},
};
// clang-format on

const Host& host(const std::string& name) {
  for (const Host& h : kHosts) {
    if (name == h.name) return h;
  }
  throw std::out_of_range(name);
}

class HostsSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = fvtest::makeTempDir();
    net_ = std::make_unique<fvtest::TestNetwork>(run_ + "/network.log");
    if (!net_->ok()) GTEST_SKIP() << "no test hosts on this machine: " << net_->why();
    for (const Host& h : kHosts) {
      ASSERT_TRUE(net_->addHost(h.name, h.address)) << h.name << ", see " << run_ << "/network.log";
    }
    c_ = fvtest::makeWholeSystemCRoot(run_, FV_SOURCE_DIR);
    ASSERT_FALSE(c_.empty());
    old_cwd_ = fs::current_path();
    // The working files the tile and map components write land in the run folder.
    fs::current_path(run_);

    const std::string data = run_ + "/names";
    fs::create_directories(data);
    naming_ = inHost("naming", fvtest::systemTool("omniNames"),
                     {"-start", kNamingPort, "-always", "-datadir", data, "-errlog",
                      data + "/err.log", "-nohostname", "-ORBendPoint",
                      std::string("giop:tcp:") + kNamingAddress + ":" + kNamingPort},
                     "omniNames");
    ASSERT_TRUE(waitAnswers("list", Ms(10000))) << "the naming service does not answer";
  }

  void TearDown() override {
    fvtest::closeConsole(console_.get());
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) fvtest::SystemRun::stop(**it);
    console_.reset();
    programs_.clear();
    naming_.reset();
    net_.reset();
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    fvtest::endRunFolder(run_, HasFailure());
  }

  std::unique_ptr<ChildProcess> inHost(const std::string& host_name, const std::string& exe,
                                       const std::vector<std::string>& args,
                                       const std::string& log_name,
                                       ChildProcess::Input input = ChildProcess::Input::kNone) {
    return std::make_unique<ChildProcess>(net_->ipTool(), net_->inHost(host_name, exe, args),
                                          run_ + "/" + log_name + ".err", input);
  }

  // Each program's servers on its host's address.
  std::vector<std::string> options(const Host& h) const {
    return fvtest::wholeSystemOptions(FV_SOURCE_DIR,
                                      std::string(kNamingAddress) + ":" + kNamingPort, c_,
                                      {std::string("corba.endpoint: giop:tcp:") + h.address + ":"});
  }

  // rtmctl on the console's host, until it exits 0 (the naming service answers, or the
  // instance is bound and its control object answers).
  bool waitAnswers(const std::string& what, Ms timeout) {
    std::vector<std::string> args = {"-n", std::string(kNamingAddress) + ":" + kNamingPort, "-t",
                                     "500"};
    if (what == "list") {
      args.push_back("list");
    } else {
      args.insert(args.end(), {"state", what});
    }
    const auto until = fvtest::Clock::now() + timeout;
    while (fvtest::Clock::now() < until) {
      if (net_->run(net_->ipTool(), net_->inHost("console", FV_RTMCTL, args))) return true;
      std::this_thread::sleep_for(Ms(100));  // between two looks, not a wait for a state
    }
    return false;
  }

  ChildProcess& start(const std::string& host_name) {
    const Host& h = host(host_name);
    programs_.push_back(inHost(h.name, h.exe, options(h), fs::path(h.exe).filename().string()));
    EXPECT_TRUE(waitAnswers(h.instance, Ms(15000))) << h.instance;
    return *programs_.back();
  }

  std::string request(const std::string& command, Ms timeout = Ms(30000)) {
    return fvtest::consoleRequest(*console_, command, timeout);
  }

  std::string run_, c_;
  fs::path old_cwd_;
  std::unique_ptr<fvtest::TestNetwork> net_;
  std::unique_ptr<ChildProcess> naming_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
  std::unique_ptr<ChildProcess> console_;
};

TEST_F(HostsSystem, RequestsEndWithTheirCodesWhileALinkIsCutAndSucceedOnceItIsBack) {
  for (const char* name : {"imagedb", "mapdb", "parqueta", "vistrel", "rovanta"}) start(name);
  ChildProcess& blendora = start("blendora");
  start("camera");
  console_ = inHost("console", FV_CONSOLE, options(host("console")), "fvconsole",
                    ChildProcess::Input::kPipe);
  ASSERT_TRUE(waitAnswers("Orchenza0", Ms(15000)));
  ChildProcess& regento = start("regento");
  ASSERT_TRUE(console_->waitLineStartingWith("mode = 2 (ready)", Ms(20000)));
  EXPECT_EQ(fvtest::consoleAnswer(*console_, Ms(10000)).substr(0, 17), "completion = 0 (d");

  EXPECT_EQ(request("register crawler2").substr(0, 17), "completion = 2 (d");
  EXPECT_EQ(request("make-tiles 1 1 1 36.085 140.095 36.045 140.115 20", Ms(60000)).substr(0, 17),
            "completion = 8 (d");
  EXPECT_EQ(request("display 1 live 0").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(fvtest::pictured(fvtest::consoleSaved(*console_, "map", run_ + "/map.png")));
  EXPECT_TRUE(fvtest::pictured(fvtest::consoleSaved(*console_, "view", run_ + "/live.png")));

  // The manager cut off from the crawler-view worker: its poll of that worker's notice
  // fails every cycle, and the map requests, which go elsewhere, still end with their
  // codes.
  regento.skipPending();
  ASSERT_TRUE(net_->cut("regento", host("blendora").address));
  EXPECT_TRUE(regento.waitLine(fvtest::isGuardLine, Ms(5000))) << "no guard line while cut";
  EXPECT_EQ(request("arrow map right").substr(0, 18), "completion = 14 (d");
  EXPECT_EQ(request("arrow map left").substr(0, 18), "completion = 14 (d");
  EXPECT_TRUE(regento.waitLine(fvtest::isGuardLine, Ms(5000))) << "no guard line while cut";
  ASSERT_TRUE(net_->restore("regento"));
  EXPECT_TRUE(fvtest::waitGuardsQuiet(regento)) << "the manager's guards still fail";
  // Over the restored link: a stored shot in the crawler view.
  EXPECT_EQ(request("display 0 stored 1").substr(0, 18), "completion = 12 (d");
  EXPECT_TRUE(fvtest::pictured(fvtest::consoleSaved(*console_, "view", run_ + "/stored.png")));

  // The crawler-view worker cut off from the crawler-select worker: the slide it forwards
  // fails at once, with its code, and the manager is ready for the next request.
  blendora.skipPending();
  ASSERT_TRUE(net_->cut("blendora", host("rovanta").address));
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 22 (f");
  EXPECT_TRUE(blendora.waitLine(fvtest::isGuardLine, Ms(5000))) << "no guard line while cut";
  ASSERT_TRUE(net_->restore("blendora"));
  EXPECT_TRUE(fvtest::waitGuardsQuiet(blendora)) << "the crawler-view worker's guards still fail";
  EXPECT_EQ(request("arrow view 2").substr(0, 18), "completion = 21 (d");
  EXPECT_TRUE(fvtest::pictured(fvtest::consoleSaved(*console_, "view", run_ + "/slid.png")));
}

}  // namespace
