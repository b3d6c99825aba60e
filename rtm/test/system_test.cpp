// Several real processes on the layer against a private omniNames: start order, a
// provider that dies and comes back, a frozen provider, large images on a data port,
// orderly shutdown, stale names, no naming service, the control tool, the transports
// (Unix sockets, TLS) and the naming service behind its TLS front.
#include <coil/stringutil.h>
#include <gtest/gtest.h>
#include <rtm/NamingClient.h>
#include <rtm/testing/LocalOrb.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "echo_servants.h"
#include "tests/support/child_process.h"
#include "tests/support/servant_activation.h"

namespace {

using namespace fvtest;

const std::string kBin = RTM_TEST_BIN_DIR;
const std::string kRtmctl = RTMCTL_PATH;
const std::string kMakeCerts = MAKE_CERTS_PATH;
const char* kProviderMailbox = "EchoProvider0.rtc/EchoServ.port/EchoMailbox";

bool isCycleLine(const std::string& s) {
  return s.find(" cycle=") != std::string::npos && s.compare(0, 7, "[write]") != 0;
}
bool startsWith(const std::string& s, const char* p) {
  return s.compare(0, std::strlen(p), p) == 0;
}
long field(const std::string& s, const char* key) {
  const auto at = s.find(key);
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + std::strlen(key));
}

// The full path of a program on PATH; "" when there is none.
std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  for (const auto& folder : coil::splitList(path ? path : "", ':')) {
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class SystemTest : public ::testing::Test {
 protected:
  std::string dir;
  int port = 0;
  std::unique_ptr<NameServer> ns;

  void SetUp() override {
    dir = makeTempDir();
    port = freeLoopbackPort();
    startNaming();
  }
  void TearDown() override {
    ns.reset();
    const std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void startNaming() {
    ns = std::make_unique<NameServer>(dir, port);
    ASSERT_TRUE(ns->waitReady(Ms(5000)));
  }

  std::string config(const std::string& name, const std::string& extra = "") {
    const std::string path = dir + "/" + name + ".conf";
    writeFile(path, "corba.nameservers: " + ns->address() +
                        "\n"
                        "exec_cxt.periodic.rate: 20\n"
                        "manager.components.preactivation: EchoProvider0, EchoConsumer0\n"
                        "connect.EchoConsumer0.EchoServ.EchoMailbox: EchoProvider0\n"
                        "connect.EchoConsumer0.outImage: EchoProvider0.inImage\n" +
                        extra);
    return path;
  }

  std::unique_ptr<ChildProcess> provider(const std::string& extra = "") {
    auto p = std::make_unique<ChildProcess>(
        kBin + "/rtm_echo_provider", std::vector<std::string>{"-f", config("provider", extra)},
        dir + "/provider.err");
    EXPECT_TRUE(p->waitLineStartingWith("ready EchoProvider0", Ms(5000)));
    return p;
  }

  std::unique_ptr<ChildProcess> consumer(const std::string& extra = "") {
    return std::make_unique<ChildProcess>(kBin + "/rtm_echo_consumer",
                                          std::vector<std::string>{"-f", config("consumer", extra)},
                                          dir + "/consumer.err");
  }

  // Runs rtmctl to its end; returns its exit code and its standard output.
  int rtmctl(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> all{"-n", ns->address()};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess tool(kRtmctl, all, dir + "/rtmctl.err");
    std::string text;
    tool.waitLine(
        [&](const std::string& s) {
          text += s + "\n";
          return false;
        },
        Ms(5000));
    if (out) *out = text;
    return tool.wait(Ms(5000));
  }
};

class StartOrderTest : public SystemTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartOrderTest, ConsumerJoinsTheProviderWhicheverStartsFirst) {
  std::unique_ptr<ChildProcess> p, c;
  if (GetParam()) {
    p = provider();
    c = consumer();
  } else {
    c = consumer();
    ASSERT_TRUE(c->waitLineStartingWith("[nil]m_EchoMailboxCons is not assigned", Ms(5000)));
    p = provider();
  }
  EXPECT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000)));
}

INSTANTIATE_TEST_SUITE_P(Order, StartOrderTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "ProviderFirst" : "ConsumerFirst");
                         });

TEST_F(SystemTest, ConsumerWithoutProviderSeesNilEveryCycle) {
  auto c = consumer();
  long previous = 0;
  for (int i = 0; i < 10; ++i) {
    Line line;
    ASSERT_TRUE(c->waitLine(isCycleLine, Ms(3000), &line));
    EXPECT_TRUE(startsWith(line.text, "[nil]m_EchoMailboxCons is not assigned")) << line.text;
    const long cycle = field(line.text, "cycle=");
    if (previous > 0) {
      EXPECT_EQ(cycle, previous + 1);
    }
    previous = cycle;
  }
}

// A remote set on a mailbox starts the provider's cycle at once: at 1 Hz of its own,
// it sees nearly every one of the consumer's 20 sets a second, in early cycles.
TEST_F(SystemTest, ARemoteSetStartsTheProvidersCycleAtOnce) {
  auto p = provider("EchoProvider0.exec_cxt.periodic.rate: 1\n");
  auto c = consumer();
  int early = 0;
  for (int i = 0; i < 20; ++i) {
    Line line;
    ASSERT_TRUE(
        p->waitLine([](const std::string& s) { return startsWith(s, "[echo]"); }, Ms(3000), &line));
    if (line.text.find(" early") != std::string::npos) ++early;
  }
  EXPECT_GE(early, 15);
}

// A set on the provider's mailbox by a third party (this test) runs the joined consumer's
// cycle at once. At one periodic cycle in 100 s and no back-off, the consumer's next
// cycle is the one a wake starts: its activation is served in the first one, and each
// set after it is followed by one cycle, and by that one alone (the set the consumer
// itself makes in every cycle wakes it not, or its cycles would follow each other
// without end).
TEST_F(SystemTest, ASetOnTheProvidersMailboxRunsTheJoinedConsumersCycleAtOnce) {
  auto p = provider();
  auto c = consumer(
      "EchoConsumer0.exec_cxt.periodic.rate: 0.01\n"
      "exec_cxt.backoff_start_us: 0\n");
  CORBA::Object_var obj;
  ASSERT_EQ(lookup(port, kProviderMailbox, &obj), Lookup::kBound);
  EchoServ::EchoMailbox_var box = EchoServ::EchoMailbox::_narrow(obj);
  // Until the consumer has joined and registered, a set wakes nobody: set again.
  Line line;
  bool active = false;
  for (int i = 0; i < 50 && !active; ++i) {
    ASSERT_EQ(box->usSetEcho(900, "until joined"), 0);
    active = c->waitLine(isCycleLine, Ms(200), &line);
  }
  ASSERT_TRUE(active) << "no cycle of the consumer after 50 sets";
  ASSERT_TRUE(startsWith(line.text, "[ok]")) << line.text;
  long cycle = field(line.text, "cycle=");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(box->usSetEcho(1000 + i, "from a third party"), 0);
    ASSERT_TRUE(c->waitLine(isCycleLine, Ms(30000), &line)) << "no cycle after set " << i;
    EXPECT_TRUE(startsWith(line.text, "[ok]")) << line.text;
    EXPECT_EQ(field(line.text, "cycle="), cycle + 1) << line.text;
    cycle = field(line.text, "cycle=");
  }
}

// A provider that is not of this layer (this test's servant, bound by hand): without a
// wake object, or with one that has no registration operation, its consumer polls it as
// before.
struct OutsideProvider {
  const char* name;
  bool wake_without_join;
};
class OutsideProviderTest : public SystemTest,
                            public ::testing::WithParamInterface<OutsideProvider> {};

TEST_P(OutsideProviderTest, IsPolledAsBefore) {
  rtm_test::EchoMailboxSVC_impl mailbox;
  fvtest::ServantActivation active(mailbox);
  rtm::NamingClient naming(rtm::testing::LocalOrb::orb(), ns->address());
  ASSERT_EQ(naming.rebind(kProviderMailbox, active.ref()), rtm::NamingClient::Result::kOk);
  if (GetParam().wake_without_join) {
    ASSERT_EQ(naming.rebind("EchoProvider0.rtc/wake", active.ref()),
              rtm::NamingClient::Result::kOk);
  }
  auto c = consumer();
  ASSERT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000)));
  for (int i = 0; i < 5; ++i) {
    Line line;
    ASSERT_TRUE(c->waitLine(isCycleLine, Ms(3000), &line));
    EXPECT_TRUE(startsWith(line.text, "[ok]")) << line.text;
  }
  // Every "[ok]" line follows a set the servant took.
  EXPECT_GE(mailbox.sets(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Providers, OutsideProviderTest,
                         ::testing::Values(OutsideProvider{"NoWakeObject", false},
                                           OutsideProvider{"WakeObjectWithoutJoin", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemTest, KilledProviderIsJoinedAgainWithinASecondOfItsReturn) {
  auto p = provider();
  auto c = consumer("EchoConsumer0.conf.default.image_every: 10\n");
  ASSERT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000)));
  p->signal(SIGKILL);
  EXPECT_EQ(p->wait(Ms(5000)), 128 + SIGKILL);
  ASSERT_TRUE(c->waitLine(
      [](const std::string& s) {
        return startsWith(s, "[error]Unknown exception") || startsWith(s, "[inactive]");
      },
      Ms(5000)));

  p = provider();  // returns once "ready" was read
  const auto back = Clock::now();
  c->skipPending();
  Line ok;
  ASSERT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000), &ok));
  EXPECT_LT(std::chrono::duration_cast<Ms>(ok.at - back).count(), 1000);
  // The out-port's connection failed while the peer was gone; it was not dropped.
  EXPECT_TRUE(p->waitLineStartingWith("[image] 2048x2048 intact", Ms(5000)));
}

TEST_F(SystemTest, StaleNamesOfAKilledProgramAreReplacedAtRestart) {
  auto p = provider();
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000)));
  CORBA::Object_var old_ref;
  ASSERT_EQ(lookup(port, kProviderMailbox, &old_ref), Lookup::kBound);
  p->signal(SIGKILL);
  p->wait(Ms(5000));
  // The dead program's names are still there...
  CORBA::Object_var stale;
  ASSERT_EQ(lookup(port, kProviderMailbox, &stale), Lookup::kBound);
  EXPECT_TRUE(stale->_is_equivalent(old_ref.in()));
  // ...until the program starts again and replaces them with live ones.
  p = provider();
  ASSERT_TRUE(waitBound(port, kProviderMailbox, Ms(5000), true));
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000), true));
  CORBA::Object_var fresh;
  ASSERT_EQ(lookup(port, kProviderMailbox, &fresh), Lookup::kBound);
  EXPECT_FALSE(fresh->_is_equivalent(old_ref.in()));
}

// Two programs of one instance name would take each other's names at every refresh: the
// second refuses while the first answers, and a killed first one's names are taken over.
TEST_F(SystemTest, SecondProgramOfARunningInstanceNameRefusesToStart) {
  const int first_port = freeLoopbackPort();
  auto first = std::make_unique<ChildProcess>(
      kBin + "/rtm_echo_provider",
      std::vector<std::string>{"-f", config("first", "corba.endpoint: giop:tcp:127.0.0.1:" +
                                                         std::to_string(first_port) + "\n")},
      dir + "/first.err");
  ASSERT_TRUE(first->waitLineStartingWith("ready EchoProvider0", Ms(5000)));
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000)));
  ASSERT_TRUE(waitBound(port, kProviderMailbox, Ms(5000)));
  CORBA::Object_var first_control;
  CORBA::Object_var first_mailbox;
  ASSERT_EQ(lookup(port, "EchoProvider0.rtc/control", &first_control), Lookup::kBound);
  ASSERT_EQ(lookup(port, kProviderMailbox, &first_mailbox), Lookup::kBound);

  {
    ChildProcess second(kBin + "/rtm_echo_provider",
                        std::vector<std::string>{"-f", config("second")}, dir + "/second.err");
    Line line;
    ASSERT_TRUE(second.waitLineStartingWith("[error]", Ms(5000), &line));
    EXPECT_EQ(line.text,
              "[error]EchoProvider0 is already running: EchoProvider0.rtc/control is "
              "bound to a program that answers (at 127.0.0.1:" +
                  std::to_string(first_port) + "); this one does not start");
    EXPECT_EQ(second.wait(Ms(5000)), 1);
    EXPECT_EQ(readFile(dir + "/second.err"), "");  // no "Component create failed.", no abort
  }
  // The first one's names stay its own, and it keeps running.
  CORBA::Object_var control;
  CORBA::Object_var mailbox;
  ASSERT_EQ(lookup(port, "EchoProvider0.rtc/control", &control), Lookup::kBound);
  ASSERT_EQ(lookup(port, kProviderMailbox, &mailbox), Lookup::kBound);
  EXPECT_TRUE(control->_is_equivalent(first_control.in()));
  EXPECT_TRUE(mailbox->_is_equivalent(first_mailbox.in()));
  std::string out;
  ASSERT_EQ(rtmctl({"state", "EchoProvider0"}, &out), 0);
  EXPECT_EQ(out, "EchoProvider0 ACTIVE\n");

  first->signal(SIGKILL);
  EXPECT_EQ(first->wait(Ms(5000)), 128 + SIGKILL);
  auto third = provider();
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000), true));
  ASSERT_TRUE(waitBound(port, kProviderMailbox, Ms(5000), true));
  ASSERT_EQ(lookup(port, kProviderMailbox, &mailbox), Lookup::kBound);
  EXPECT_FALSE(mailbox->_is_equivalent(first_mailbox.in()));
}

TEST_F(SystemTest, FrozenProviderCostsEachCycleAtMostTheCallTimeOut) {
  auto p = provider();
  auto c = consumer();
  ASSERT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000)));
  p->signal(SIGSTOP);
  // Cycles already under way when the signal landed (the quick ones after a set among
  // them) still end well: count from the first that failed.
  ASSERT_TRUE(c->waitLineStartingWith("[error]Unknown exception", Ms(3000)));
  int errors = 0;
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    Line line;
    ASSERT_TRUE(c->waitLine(isCycleLine, Ms(2000), &line)) << "the consumer's cycle froze";
    // corba.call_timeout_ms is 300; the guard's one call is all a failing cycle makes.
    EXPECT_LE(field(line.text, "ms="), 450) << line.text;
    errors += startsWith(line.text, "[error]Unknown exception") ? 1 : 0;
    seen += line.text + "\n";
  }
  EXPECT_GE(errors, 4) << seen;
  p->signal(SIGCONT);
  EXPECT_TRUE(c->waitLineStartingWith("[ok]", Ms(5000)));
}

// Writes to an in-port whose program is not running are skipped at once (no call time-out
// per write), said once each time it goes down, and delivered again once it is back. A
// skip counts as delivered once the joiner has looked since the write before asked, so a
// write that reports a failure is followed by one that succeeds.
const char* kSkipLine =
    "[warning]out-port outImage -> EchoProvider0.rtc/inImage.inport: the program is not "
    "running; writes skipped until it is back";

// The next n writes: none fails twice in a row, and the skip line does not come again.
void expectWritesSkippedQuietly(ChildProcess& c, int n) {
  bool failed_before = false;
  for (int i = 0; i < n; ++i) {
    Line line;
    ASSERT_TRUE(
        c.waitLine([](const std::string& s) { return startsWith(s, "[write]") || s == kSkipLine; },
                   Ms(3000), &line));
    ASSERT_TRUE(startsWith(line.text, "[write]")) << line.text;
    const bool failed = startsWith(line.text, "[write] failed");
    EXPECT_FALSE(failed && failed_before) << line.text;
    failed_before = failed;
  }
}

class DownTargetTest : public SystemTest, public ::testing::WithParamInterface<int> {};

TEST_P(DownTargetTest, WritesToAStoppedProgramAreSkippedUntilItIsBack) {
  const std::string every =
      "EchoConsumer0.conf.default.image_every: 1\n"
      "EchoConsumer0.conf.default.image_size: 64\n";
  auto p = provider();
  auto c = consumer(every);
  ASSERT_TRUE(p->waitLineStartingWith("[image] 64x64 intact", Ms(5000)));
  p->signal(GetParam());
  p->wait(Ms(5000));
  ASSERT_TRUE(c->waitLine([](const std::string& s) { return s == kSkipLine; }, Ms(5000)));
  expectWritesSkippedQuietly(*c, 10);

  p = provider();
  EXPECT_TRUE(p->waitLineStartingWith("[image] 64x64 intact", Ms(5000)));
  // Down again: one more line, for this going down.
  p->signal(GetParam());
  p->wait(Ms(5000));
  ASSERT_TRUE(c->waitLine([](const std::string& s) { return s == kSkipLine; }, Ms(5000)));
  expectWritesSkippedQuietly(*c, 5);
}

INSTANTIATE_TEST_SUITE_P(Stop, DownTargetTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Killed");
                         });

TEST_F(SystemTest, WritesToAProgramNeverStartedAreSkippedUntilItStarts) {
  auto c = consumer(
      "EchoConsumer0.conf.default.image_every: 1\n"
      "EchoConsumer0.conf.default.image_size: 64\n");
  ASSERT_TRUE(c->waitLine([](const std::string& s) { return s == kSkipLine; }, Ms(5000)));
  expectWritesSkippedQuietly(*c, 10);
  auto p = provider();
  EXPECT_TRUE(p->waitLineStartingWith("[image] 64x64 intact", Ms(5000)));
}

TEST_F(SystemTest, FullSizeCameraImageArrivesIntactInAnotherProcess) {
  auto p = provider();
  auto c = consumer("EchoConsumer0.conf.default.image_every: 4\n");
  Line line;
  ASSERT_TRUE(p->waitLineStartingWith("[image]", Ms(10000), &line));
  EXPECT_EQ(line.text, "[image] 2048x2048 intact");
  EXPECT_TRUE(c->waitLineStartingWith("[write] ok", Ms(5000)));
}

TEST_F(SystemTest, SigtermEndsWithZeroAndRemovesTheProgramsNames) {
  auto p = provider();
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000)));
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/inImage.inport", Ms(5000)));
  ASSERT_TRUE(waitBound(port, kProviderMailbox, Ms(5000)));
  p->signal(SIGTERM);
  EXPECT_TRUE(p->waitLineStartingWith("finalized EchoProvider0", Ms(5000)));
  EXPECT_EQ(p->wait(Ms(10000)), 0);
  EXPECT_EQ(lookup(port, kProviderMailbox), Lookup::kNotFound);
  EXPECT_EQ(lookup(port, "EchoProvider0.rtc/control"), Lookup::kNotFound);
  EXPECT_EQ(lookup(port, "EchoProvider0.rtc"), Lookup::kNotFound);  // empty contexts destroyed
  EXPECT_EQ(readFile(dir + "/provider.err"), "");  // nothing from the layer or the ORB
}

TEST_F(SystemTest, ProgramRunsWithoutNamingAndBindsWhenItAppearsOrRestartsEmpty) {
  ns->kill();
  auto c = consumer();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(c->waitLineStartingWith("[nil]m_EchoMailboxCons is not assigned", Ms(3000)));
  }
  startNaming();
  EXPECT_TRUE(waitBound(port, "EchoConsumer0.rtc/control", Ms(5000)));
  // A naming service that restarts empty gets the names again.
  ns->kill();
  startNaming();
  EXPECT_EQ(lookup(port, "EchoConsumer0.rtc/control"), Lookup::kNotFound);
  EXPECT_TRUE(waitBound(port, "EchoConsumer0.rtc/control", Ms(5000)));
  EXPECT_TRUE(c->waitLineStartingWith("[nil]", Ms(3000)));
  c->signal(SIGTERM);
  EXPECT_EQ(c->wait(Ms(10000)), 0);
}

// A naming service that does not answer is said once, with its address, and again once
// when it answers, however many cycles run meanwhile.
TEST_F(SystemTest, NamingServiceThatDoesNotAnswerIsSaidOnceAndItsReturnOnce) {
  ns->kill();
  auto c = consumer();
  const std::string address = ns->address();  // the socket path the programs were given
  const std::string silent = "[error]naming service " + address + " does not answer";
  const std::string back = "[debug]naming service " + address + " answers again";
  int silent_lines = 0;
  int cycles = 0;
  ASSERT_TRUE(c->waitLine(
      [&](const std::string& s) {
        silent_lines += s == silent ? 1 : 0;
        cycles += isCycleLine(s) ? 1 : 0;
        return cycles == 30;
      },
      Ms(5000)));
  EXPECT_EQ(silent_lines, 1);
  startNaming();
  int back_lines = 0;
  ASSERT_TRUE(c->waitLine(
      [&](const std::string& s) {
        silent_lines += s == silent ? 1 : 0;
        back_lines += s == back ? 1 : 0;
        return back_lines == 1;
      },
      Ms(5000)));
  EXPECT_TRUE(waitBound(port, "EchoConsumer0.rtc/control", Ms(5000)));
  cycles = 0;
  ASSERT_TRUE(c->waitLine(
      [&](const std::string& s) {
        silent_lines += s == silent ? 1 : 0;
        back_lines += s == back ? 1 : 0;
        cycles += isCycleLine(s) ? 1 : 0;
        return cycles == 20;
      },
      Ms(5000)));
  EXPECT_EQ(silent_lines, 1);
  EXPECT_EQ(back_lines, 1);
}

TEST_F(SystemTest, RtmctlListsAndDrivesComponents) {
  auto p = provider();
  auto c = consumer();
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000)));
  ASSERT_TRUE(waitBound(port, "EchoConsumer0.rtc/control", Ms(5000)));
  std::string out;
  ASSERT_EQ(rtmctl({"list"}, &out), 0);
  EXPECT_NE(out.find("EchoProvider0"), std::string::npos) << out;
  EXPECT_NE(out.find("ACTIVE"), std::string::npos) << out;

  ASSERT_EQ(rtmctl({"deactivate", "EchoProvider0"}, &out), 0);
  EXPECT_EQ(out, "EchoProvider0 INACTIVE\n");
  EXPECT_EQ(rtmctl({"deactivate", "EchoProvider0"}), 5);  // not active: refused
  ASSERT_EQ(rtmctl({"activate", "EchoProvider0"}, &out), 0);
  EXPECT_EQ(out, "EchoProvider0 ACTIVE\n");
  EXPECT_EQ(rtmctl({"state", "Nobody0"}), 4);
  EXPECT_EQ(rtmctl({"frobnicate"}), 2);

  // A program that died without unbinding is listed as unreachable.
  c->signal(SIGKILL);
  c->wait(Ms(5000));
  ASSERT_EQ(rtmctl({"list"}, &out), 0);
  EXPECT_NE(out.find("UNREACHABLE"), std::string::npos) << out;

  ASSERT_EQ(rtmctl({"exit", "EchoProvider0"}), 0);
  EXPECT_EQ(p->wait(Ms(10000)), 0);
  EXPECT_EQ(lookup(port, "EchoProvider0.rtc/control"), Lookup::kNotFound);
}

// The socket folder is the only guard of the Unix sockets: a program does not start on
// one that others can enter or that belongs to someone else; a missing one is made.
TEST_F(SystemTest, AProgramRefusesASocketFolderOthersCouldEnter) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    std::string line;
  };
  const std::string base = dir + "/sockets";
  const Case cases[] = {
      {"open", 0755, 0,
       "[error]socket folder " + base +
           "open is open to group or others (mode 0755; it must "
           "be 0700); the program does not start"},
      {"group", 0730, 0,
       "[error]socket folder " + base +
           "group is open to group or others (mode 0730; it must "
           "be 0700); the program does not start"},
      {"foreign", 0700, 65534,
       "[error]socket folder " + base + "foreign belongs to uid 65534, not to this user (uid " +
           std::to_string(::geteuid()) + "); the program does not start"},
  };
  for (const Case& c : cases) {
    const std::string folder = base + c.name;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.owner != 0) {
      if (::geteuid() != 0) {
        std::cout << "foreign-owner case skipped: not root, cannot chown" << std::endl;
        continue;
      }
      ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    }
    ChildProcess p(kBin + "/rtm_echo_provider",
                   {"-f", config("provider"), "-o", "corba.socket_dir: " + folder},
                   dir + "/provider.err");
    EXPECT_TRUE(p.waitLineStartingWith(c.line, Ms(5000))) << c.name;
    EXPECT_EQ(p.wait(Ms(5000)), 1) << c.name;
  }
  auto p = provider("corba.socket_dir: " + base + "new\n");
  struct stat st {};
  ASSERT_EQ(::stat((base + "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Another local user reaches neither the naming service nor a program: the folders of
// their sockets do not let them in.
TEST_F(SystemTest, AnotherUserIsRefusedOnTheUnixSockets) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot make a second user";
  const std::string user = "rtmother" + std::to_string(::getpid() % 100000);
  if (std::system(("useradd -M -N -s /usr/sbin/nologin " + user + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "useradd failed: no second user";
  }
  auto p = provider();
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000)));
  EXPECT_EQ(rtmctl({"state", "EchoProvider0"}), 0);
  const std::string run = "cd / && setpriv --reuid=" + user + " --regid=65534 --clear-groups " +
                          kRtmctl + " -n " + ns->address() +
                          " -t 1000 state EchoProvider0 >/dev/null 2>&1";
  const int status = std::system(run.c_str());
  const uid_t their_uid = [&] {
    const std::string id = "/tmp/rtm_other_uid_" + user;
    std::system(("id -u " + user + " > " + id).c_str());
    return static_cast<uid_t>(std::atol(readFile(id).c_str()));
  }();
  std::system(("userdel " + user + " 2>/dev/null; rm -rf /tmp/rtm-" + std::to_string(their_uid) +
               " /tmp/rtm_other_uid_" + user)
                  .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the naming service cannot be reached
}

// Over TLS a program serves only holders of a certificate of the system's authority.
TEST_F(SystemTest, OverTlsOnlyACertificateOfTheSystemsAuthorityIsServed) {
  const std::string certs = dir + "/certs";
  const std::string other = dir + "/other";
  ASSERT_EQ(std::system((kMakeCerts + " " + certs + " hosta hostb >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((kMakeCerts + " " + other + " intruder >/dev/null").c_str()), 0);
  auto p = provider("corba.endpoint: giop:ssl:127.0.0.1:\ncorba.ssl.ca_file: " + certs +
                    "/ca.pem\ncorba.ssl.key_file: " + certs + "/hosta.pem\n");
  // Bound, not asked: the test process holds no certificate.
  ASSERT_TRUE(waitBound(port, "EchoProvider0.rtc/control", Ms(5000), false));
  struct Case {
    const char* name;
    std::string settings;
    int rc;
  };
  const Case cases[] = {
      {"system's certificate",
       "corba.ssl.ca_file: " + certs + "/ca.pem\ncorba.ssl.key_file: " + certs + "/hostb.pem\n", 0},
      {"another authority's",
       "corba.ssl.ca_file: " + other + "/ca.pem\ncorba.ssl.key_file: " + other + "/intruder.pem\n",
       4},
      {"no certificate", "", 4},
  };
  for (const Case& c : cases) {
    const std::string file = dir + "/client.conf";
    writeFile(file, c.settings);
    std::string out;
    EXPECT_EQ(rtmctl({"-f", file, "state", "EchoProvider0"}, &out), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(out, "EchoProvider0 ACTIVE\n");
    }
  }
}

// Across hosts the naming service sits behind stunnel4, which asks for a certificate of the
// system's authority. Here it hands out its contexts with an address of its own host that
// no caller can reach (a socket nobody listens on), as it would on another host: a program
// that called a sub-context could not bind.
TEST_F(SystemTest, NamesAreBoundAndListedThroughTheNamingServicesTlsFront) {
  const std::string stunnel = onPath("stunnel4");
  const std::string omninames = onPath("omniNames");
  if (stunnel.empty()) {
    GTEST_SKIP() << "stunnel4 is not installed: the naming front is not tested";
  }
  ASSERT_FALSE(omninames.empty());
  const std::string certs = dir + "/certs";
  ASSERT_EQ(std::system((kMakeCerts + " " + certs + " naminghost hosta >/dev/null").c_str()), 0);
  const std::string data = dir + "/front-naming";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  const std::string socket = dir + "/front-naming.sock";
  ChildProcess naming(
      omninames,
      {"-start", std::to_string(freeLoopbackPort()), "-always", "-datadir", data, "-errlog",
       data + "/errlog", "-nohostname", "-ORBendPoint", "giop:unix:" + socket,
       "-ORBendPointPublish", "giop:unix:" + dir + "/nobody-listens.sock"},
      dir + "/front-naming.err");
  const std::string front = "ssl:127.0.0.1:" + std::to_string(freeLoopbackPort());
  writeFile(dir + "/stunnel.conf",
            "foreground = yes\npid =\n[naming]\naccept = " + front.substr(4) +
                "\nconnect = " + socket + "\ncert = " + certs +
                "/naminghost.pem\nCAfile = " + certs + "/ca.pem\nverifyChain = yes\n");
  ChildProcess tls_front(stunnel, {dir + "/stunnel.conf"}, dir + "/stunnel.err");
  const std::string tls =
      "corba.ssl.ca_file: " + certs + "/ca.pem\ncorba.ssl.key_file: " + certs + "/hosta.pem\n";
  auto p =
      provider("corba.nameservers: " + front + "\ncorba.endpoint: giop:ssl:127.0.0.1:\n" + tls);
  const std::string file = dir + "/client.conf";
  writeFile(file, tls);
  std::string out;
  for (int i = 0; i < 50 && out.find("ACTIVE") == std::string::npos; ++i) {
    rtmctl({"-f", file, "-n", front, "list"}, &out);
    if (out.find("ACTIVE") == std::string::npos) ::usleep(100 * 1000);
  }
  EXPECT_EQ(out, "EchoProvider0            EchoProvider     ACTIVE\n");
  // Without a certificate of the authority the front lets nobody through.
  EXPECT_EQ(rtmctl({"-n", front, "list"}), 3);
}

}  // namespace
