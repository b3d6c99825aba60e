// The manager in one process, with no naming service: configuration from the command
// line, factory and instance names, preactivation, the component's thread, and the
// orderly shutdown that runs every callback and the delete function.
#include <gtest/gtest.h>
#include <poll.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Manager.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_component.h"

namespace {

using rtm_test::FakeComponent;

// Counts destructor runs, so the test can tell exactly one delete from none or two.
std::atomic<int> g_deleted{0};
// Copy of the component's call log, taken just before the delete because the log goes away with
// the object.
std::vector<std::string> g_callsAtDelete;
FakeComponent* g_made = nullptr;

// Gives the fake component a bound parameter, a service port and an in-port, so the test can see
// the command line's Fake0 settings arrive in real members.
class Counted : public FakeComponent {
 public:
  explicit Counted(RTC::Manager* m)
      : FakeComponent(m), m_port("EchoServ"), m_in("inText", m_text) {}
  ~Counted() override { ++g_deleted; }
  // The override replaces the base's callback, so it calls the base explicitly; the test later
  // expects "onInitialize" as the first entry of the call log.
  RTC::ReturnCode_t onInitialize() override {
    FakeComponent::onInitialize();
    // The name given here is the middle part of the key Fake0.inText.buffer_length, which is how
    // the option's 3 replaces the default length of 8.
    addInPort("inText", m_in);
    addPort(m_port);
    // "none" is only the fallback: Fake0.conf.default.rate_name is set on the command line, so
    // m_param must end up as "from-config".
    bindParameter("rate_name", m_param, "none");
    return RTC::RTC_OK;
  }
  std::string m_param;
  RTC::CorbaPort m_port;
  // Has to stay above m_in, whose constructor takes it: members are built in declaration order and
  // destroyed in reverse.
  RTC::TimedString m_text;
  RTC::InPort<RTC::TimedString> m_in;
};

// Allocates with new; the matching delete is in destroy(), and the two are registered together as
// one factory.
RTC::RTObject_impl* create(RTC::Manager* m) {
  auto* c = new Counted(m);
  g_made = c;
  return c;
}
// The log must be copied before the delete. The cast holds because the objects of this factory
// come from create(), which makes a Counted.
void destroy(RTC::RTObject_impl* c) {
  g_callsAtDelete = static_cast<FakeComponent*>(c)->calls();
  delete c;
}

// Polls every 5 ms and returns at the first true result, or false after about 5 seconds. The
// steady clock keeps that limit unaffected by changes to the system time.
template <typename Pred>
bool eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ManagerTest, CreatesRunsAndShutsDownInOrder) {
  const char* args[] = {"prog",
                        "-o",
                        "corba.nameservers: 127.0.0.1:1",  // nobody there
                        "-o",
                        "exec_cxt.periodic.rate: 100",
                        "-o",
                        "manager.components.preactivation: Fake0",
                        "-o",
                        "Fake0.conf.default.rate_name: from-config",
                        "-o",
                        "Fake0.inText.buffer_length: 3",
                        "stray-argument",
                        nullptr};
  int argc = 12;
  RTC::Manager* m = RTC::Manager::init(argc, const_cast<char**>(args));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(RTC::Manager::init(0, nullptr), m);  // the second call finds it
  EXPECT_EQ(&RTC::Manager::instance(), m);
  EXPECT_EQ(m->getConfig().getProperty("exec_cxt.periodic.rate"), "100");
  EXPECT_EQ(m->getConfig().getProperty("naming.refresh_ms"), "250");  // a layer default
  {
    // Every default once, the options' values over them, then the keys only options set.
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& key : m->getConfig().propertyNames()) {
      merged.emplace_back(key, m->getConfig().getProperty(key));
    }
    // The table's values are its own test's matter; here, where the options land.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& d : rtm::layerDefaultTable()) expected.emplace_back(d.key, d.value);
    for (auto& entry : expected) {
      if (entry.first == "corba.nameservers") entry.second = "127.0.0.1:1";
      if (entry.first == "exec_cxt.periodic.rate") entry.second = "100";
    }
    expected.emplace_back("manager.components.preactivation", "Fake0");
    expected.emplace_back("Fake0.conf.default.rate_name", "from-config");
    expected.emplace_back("Fake0.inText.buffer_length", "3");
    EXPECT_EQ(merged, expected);
  }

  static const char* const profile_array[] = {"implementation_id", "Fake", "type_name", "Fake",
                                              "max_instance",      "1",    ""};
  m->setModuleInitProc([](RTC::Manager* mgr) {
    coil::Properties p(profile_array);
    mgr->registerFactory(p, create, destroy);
  });
  ASSERT_TRUE(m->activateManager());
  EXPECT_FALSE(CORBA::is_nil(m->getORB()));
  EXPECT_FALSE(CORBA::is_nil(m->getPOA()));

  RTC::RTObject_impl* comp = m->createComponent("Fake");
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->getInstanceName(), "Fake0");
  EXPECT_EQ(comp->getTypeName(), "Fake");
  EXPECT_EQ(m->createComponent("Fake"), nullptr);  // max_instance 1
  EXPECT_EQ(m->createComponent("Unknown"), nullptr);
  EXPECT_EQ(m->getComponent("Fake0"), comp);
  auto* counted = static_cast<Counted*>(comp);
  EXPECT_EQ(counted->m_param, "from-config");
  EXPECT_EQ(counted->m_in.bufferLength(), 3u);

  // Preactivated: it runs on its own thread without anyone asking.
  EXPECT_TRUE(eventually([&] { return counted->m_executes > 3; }));

  // The stop descriptor, which a thread waiting on its own descriptors (the console's
  // standard input) waits on beside them: quiet until the stop is asked, readable after.
  const int stop_fd = m->shutdownRequestFd();
  ASSERT_GE(stop_fd, 0);
  pollfd quiet{stop_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&quiet, 1, 0), 0);
  std::thread stopper([m] { m->terminate(); });
  pollfd asked{stop_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&asked, 1, 5000), 1);
  m->runManager(false);
  stopper.join();
  EXPECT_TRUE(m->shutdownRequested());
  pollfd still{stop_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&still, 1, 0), 1) << "readable for every later look";
  EXPECT_EQ(g_deleted.load(), 1);
  ASSERT_GE(g_callsAtDelete.size(), 5u);
  EXPECT_EQ(g_callsAtDelete[0], "onInitialize");
  EXPECT_EQ(g_callsAtDelete[1], "onStartup");
  EXPECT_EQ(g_callsAtDelete[2], "onActivated");
  const size_t n = g_callsAtDelete.size();
  EXPECT_EQ(g_callsAtDelete[n - 3], "onDeactivated");
  EXPECT_EQ(g_callsAtDelete[n - 2], "onShutdown");
  EXPECT_EQ(g_callsAtDelete[n - 1], "onFinalize");
}

}  // namespace
