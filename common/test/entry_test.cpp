// The shared program entry: what it makes of a command line, where a relative "c:/"
// root is taken from, and what a real program does with --help, --version, a refused
// line and its root.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/component_frame.h"
#include "tests/support/child_process.h"

namespace fv {
namespace {

using Action = EntryCommand::Action;
using fvtest::Ms;

// A folder with a configuration file that sets a relative root, one that does not, and
// a folder where a file is expected.
class EntryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fvtest::makeTempDir();
    std::filesystem::create_directories(m_dir + "/etc");
    fvtest::writeFile(m_dir + "/etc/root.conf", "system.c_root: ../run/c\n");
    fvtest::writeFile(m_dir + "/etc/plain.conf", "exec_cxt.periodic.rate: 10\n");
  }
  std::string m_dir;
};

TEST_F(EntryCommandTest, RunsHelpsOrRefusesEachLine) {
  const std::string root_conf = m_dir + "/etc/root.conf";
  const std::string plain_conf = m_dir + "/etc/plain.conf";
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string refusal_or_base;
  };
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"-f", root_conf}, Action::kRun, m_dir + "/etc"},
      {{"-f", root_conf, "-f", plain_conf}, Action::kRun, m_dir + "/etc"},
      {{"-f", plain_conf}, Action::kRun, ""},
      // An -o line wins over every file, and is typed where the program starts.
      {{"-f", root_conf, "-o", "system.c_root: here"}, Action::kRun, ""},
      {{"-o", "corba.nameservers: 127.0.0.1:2900", "-ORBtraceLevel", "5"}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-f", root_conf, "-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"--help", "--version"}, Action::kHelp, ""},
      {{"-f", "/nonexistent.conf"},
       Action::kRefuse,
       "cannot read the configuration file /nonexistent.conf: No such file or directory"},
      {{"-f", m_dir + "/etc"},
       Action::kRefuse,
       "cannot read the configuration file " + m_dir + "/etc: it is a folder"},
      {{"--help", "-f", "/nonexistent.conf"},
       Action::kRefuse,
       "cannot read the configuration file /nonexistent.conf: No such file or directory"},
      {{"-f"}, Action::kRefuse, "-f wants a value (see --help)"},
      {{"-ORBtraceLevel"}, Action::kRefuse, "-ORBtraceLevel wants a value (see --help)"},
      {{"-o", "no separator"},
       Action::kRefuse,
       "-o wants a \"key: value\" line, not \"no separator\""},
      {{"-x"}, Action::kRefuse, "unknown argument \"-x\" (see --help)"},
      {{"etc/system.conf"}, Action::kRefuse, "unknown argument \"etc/system.conf\" (see --help)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    const EntryCommand got = readEntryCommand(c.args);
    EXPECT_EQ(got.action, c.action) << line;
    if (c.action == Action::kRefuse) {
      EXPECT_EQ(got.refusal, c.refusal_or_base) << line;
    } else if (c.action == Action::kRun) {
      EXPECT_EQ(got.c_root_base, c.refusal_or_base) << line;
    }
  }
}

TEST_F(EntryCommandTest, AToolsSubCommandsDoNotHideTheRootsFile) {
  const std::string root_conf = m_dir + "/etc/root.conf";
  EXPECT_EQ(cRootBase({"-f", root_conf, "import", "aerial"}), m_dir + "/etc");
  EXPECT_EQ(cRootBase({"photos", "-f", root_conf, "-o", "system.c_root: run/c"}), "");
  EXPECT_EQ(cRootBase({"maps", "-f"}), "");
}

TEST(ResolveCRootTest, RelativeRootsAreTakenFromTheirBase) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* root;
    const char* base;
    std::string resolved;
  };
  const Case cases[] = {
      {"/srv/fv/c", "/etc/fv", "/srv/fv/c"},
      {"/srv/fv/c/", "", "/srv/fv/c"},
      {"../run/c", "/opt/fv/etc", "/opt/fv/run/c"},
      {"./c", "/opt/fv/etc", "/opt/fv/etc/c"},
      {"run/c", "", here + "/run/c"},
      {"", "", here},
      {"", "/opt/fv/etc", "/opt/fv/etc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveCRoot(c.root, c.base), c.resolved) << c.root << " from " << c.base;
  }
}

// The probe program, run the way a user runs any program of the system.
class EntryProgramTest : public EntryCommandTest {
 protected:
  // Exit status of the probe, with the first line it wrote in `first`.
  int run(const std::vector<std::string>& args, std::string& first) {
    fvtest::ChildProcess probe(ENTRY_PROBE, args, m_dir + "/probe.err");
    fvtest::Line line;
    first =
        probe.waitLine([](const std::string&) { return true; }, Ms(10000), &line) ? line.text : "";
    return probe.wait(Ms(10000));
  }
};

TEST_F(EntryProgramTest, HelpVersionAndARefusedLineEndAtOnce) {
  std::string first;
  EXPECT_EQ(run({"--help"}, first), 0);
  EXPECT_EQ(first,
            "usage: entry_probe [-f FILE]... [-o \"key: value\"]... [-ORB<option> VALUE]...");
  EXPECT_EQ(run({"--version"}, first), 0);
  EXPECT_EQ(first, "entry_probe: EntryProbe 2.7");
  EXPECT_EQ(run({"-f", "/nonexistent.conf"}, first), 1);
  EXPECT_EQ(first,
            "[error]entry_probe: cannot read the configuration file /nonexistent.conf: No such "
            "file or directory");
  EXPECT_EQ(fvtest::readFile(m_dir + "/probe.err"), "");
}

TEST_F(EntryProgramTest, ARelativeRootIsTakenFromItsFilesFolderAndPrinted) {
  const int port = fvtest::freeLoopbackPort();
  fvtest::NameServer naming(m_dir, port);
  ASSERT_TRUE(naming.waitReady(Ms(10000)));
  fvtest::ChildProcess probe(ENTRY_PROBE,
                             {"-f", m_dir + "/etc/root.conf", "-o",
                              "corba.nameservers: 127.0.0.1:" + std::to_string(port)},
                             m_dir + "/probe.err");
  fvtest::Line line;
  ASSERT_TRUE(probe.waitLine([](const std::string&) { return true; }, Ms(10000), &line));
  EXPECT_EQ(line.text, "[debug]system.c_root = " + m_dir + "/run/c");
  // Running (its control object is bound), it stops as every program does.
  ASSERT_TRUE(fvtest::waitBound(port, "EntryProbe0.rtc/control", Ms(10000)));
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.wait(Ms(10000)), 0);
}

}  // namespace
}  // namespace fv
