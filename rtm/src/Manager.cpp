#include <fcntl.h>
#include <coil/stringutil.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Link.h>
#include <rtm/Logger.h>
#include <rtm/Manager.h>
#include <rtm/OrbOptions.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortBase.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ControlServant.h"
#include "Naming.h"

namespace rtm {

coil::Properties componentProfile(const coil::Properties& profile, const coil::Properties& config,
                                  const std::string& type, const std::string& instance) {
  coil::Properties props = profile;
  props.setProperty("instance_name", instance);
  // Parameters: the profile's conf.default.*, then the configuration files named for the
  // type and the instance, then the configuration's own keys for the type and the
  // instance; the later wins.
  for (const std::string& owner : {type, instance}) {
    const std::string file = config.getProperty(owner + ".config_file");
    if (file.empty()) continue;
    coil::Properties in_file;
    if (!in_file.load(file)) {
      RTM_LOG("manager: cannot read " << file);
      continue;
    }
    for (const auto& key : in_file.propertyNames()) {
      if (key.compare(0, 13, "conf.default.") == 0)
        props.setProperty(key, in_file.getProperty(key));
    }
  }
  for (const std::string& owner : {type, instance}) {
    const coil::Properties node = config.getNode(owner + ".conf.default.");
    for (const auto& key : node.propertyNames()) {
      props.setProperty("conf.default." + key, node.getProperty(key));
    }
  }
  // Execution settings: the configuration's, per instance where given.
  for (const char* key : {"exec_cxt.periodic.rate", "exec_cxt.error_recovery",
                          "exec_cxt.error_recovery_delay_ms", "port.inport.buffer_length"}) {
    const std::string value = config.getProperty(instance + "." + key, config.getProperty(key));
    if (!value.empty()) props.setProperty(key, value);
  }
  return props;
}

}  // namespace rtm

namespace RTC {
namespace {

std::mutex g_instanceMutex;
Manager* g_manager = nullptr;
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  // Only a write: the signal thread does the work.
  if (g_signalPipe[1] >= 0) {
    const char c = 's';
    ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
  }
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, sep)) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

struct Manager::Impl {
  struct Binding {
    std::string path;
    CORBA::Object_var obj;
    bool bound = false;
  };
  struct Factory {
    coil::Properties profile;
    RtcNewFunc create = nullptr;
    RtcDeleteFunc destroy = nullptr;
    unsigned long next_number = 0;
    unsigned long alive = 0;
  };
  struct Component {
    std::string instance;
    std::string type;
    RTObject_impl* comp = nullptr;
    RtcDeleteFunc destroy = nullptr;
    PortableServer::POA_var poa;
    std::unique_ptr<rtm::PeriodicExecutionContext> ec;
    std::unique_ptr<rtm::ControlServant> control;
  };

  coil::Properties config;
  std::vector<std::string> orbArgs;
  std::vector<std::string> notes;
  ModuleInitProc initProc = nullptr;
  CORBA::ORB_var orb;
  PortableServer::POA_var rootPoa;
  bool active = false;

  std::map<std::string, Factory> factories;
  std::vector<std::unique_ptr<Component>> components;

  // Naming and joining: guarded by joinMutex, worked on by the joiner thread.
  std::mutex joinMutex;
  std::condition_variable joinWake;
  bool joinStop = false;
  bool joinKick = false;
  std::vector<std::shared_ptr<Binding>> bindings;
  std::vector<std::shared_ptr<rtm::Link>> links;
  std::thread joiner;
  std::unique_ptr<rtm::NamingClient> naming;

  // Shutdown.
  std::mutex stopMutex;
  std::condition_variable stopWake;
  bool stopRequested = false;
  std::atomic<bool> shutDown{false};
  std::thread signalThread;

  Component* find(RTObject_impl& comp) {
    for (auto& c : components) {
      if (c->comp == &comp) return c.get();
    }
    return nullptr;
  }

  void addBinding(const std::string& path, CORBA::Object_ptr obj) {
    auto b = std::make_shared<Binding>();
    b->path = path;
    b->obj = CORBA::Object::_duplicate(obj);
    {
      std::lock_guard<std::mutex> lock(joinMutex);
      bindings.push_back(std::move(b));
      joinKick = true;
    }
    joinWake.notify_all();
  }

  void addLink(RTObject_impl& comp, std::shared_ptr<rtm::Link> link) {
    comp.addLink(link);
    {
      std::lock_guard<std::mutex> lock(joinMutex);
      links.push_back(std::move(link));
      joinKick = true;
    }
    joinWake.notify_all();
  }

  CORBA::Object_ptr activate(Component& c, PortableServer::ServantBase& servant) {
    // The servant stays the component's member: the POA only adds a reference count to
    // it, and the component POA is destroyed (waiting for calls in progress) before the
    // component is deleted, so the POA never deletes it.
    PortableServer::ObjectId_var oid = c.poa->activate_object(&servant);
    return c.poa->id_to_reference(oid.in());
  }

  void joinerLoop();
  void refreshBindings();
  void refreshLinks();
};

void Manager::Impl::refreshBindings() {
  std::vector<std::shared_ptr<Binding>> todo;
  {
    std::lock_guard<std::mutex> lock(joinMutex);
    todo = bindings;
  }
  for (auto& b : todo) {
    // A name is (re)bound at start, and again whenever it is found missing or pointing
    // elsewhere: a naming service that restarted empty, or a stale binding.
    if (naming->boundTo(b->path, b->obj.in())) {
      b->bound = true;
      continue;
    }
    const bool ok = naming->rebind(b->path, b->obj.in()) == rtm::NamingClient::Result::kOk;
    if (ok) RTM_LOG("naming: bound " << b->path);
    b->bound = ok;
    if (!ok) return;  // the naming service is not there: try again next round
  }
}

void Manager::Impl::refreshLinks() {
  std::vector<std::shared_ptr<rtm::Link>> todo;
  {
    std::lock_guard<std::mutex> lock(joinMutex);
    todo = links;
  }
  for (auto& link : todo) {
    CORBA::Object_var obj;
    const auto r = naming->resolve(link->path(), obj);
    if (r == rtm::NamingClient::Result::kUnreachable) return;
    // A provider that is not bound (or has gone) keeps what the consumer had: its guard
    // then says nil or inactive, as it should.
    if (r != rtm::NamingClient::Result::kOk || CORBA::is_nil(obj.in())) continue;
    const CORBA::Object_ptr last = link->lastResolved();
    if (!CORBA::is_nil(last) && obj->_is_equivalent(last)) continue;
    RTM_LOG("joiner: " << link->path() << (CORBA::is_nil(last) ? " joined" : " joined again"));
    link->setLastResolved(obj.in());
    link->offer(obj.in());
  }
}

void Manager::Impl::joinerLoop() {
  unsigned long refresh_ms = rtm::layerValue<unsigned long>(config, "naming.refresh_ms");
  if (refresh_ms == 0) refresh_ms = 1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(joinMutex);
      if (joinStop) return;
      joinKick = false;
    }
    try {
      refreshBindings();
      refreshLinks();
    } catch (const CORBA::Exception& e) {
      RTM_LOG("joiner: " << e._name());
    } catch (const std::exception& e) {
      RTM_LOG("joiner: " << e.what());
    }
    std::unique_lock<std::mutex> lock(joinMutex);
    joinWake.wait_for(lock, std::chrono::milliseconds(refresh_ms),
                      [this] { return joinStop || joinKick; });
  }
}

Manager::Manager() : m_impl(new Impl) {}

Manager::~Manager() { shutdown(); }

Manager* Manager::init(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (g_manager != nullptr) return g_manager;
  auto* m = new Manager();
  Impl& impl = *m->m_impl;
  impl.config = rtm::layerDefaults();
  coil::Properties from_file;
  coil::Properties from_options;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg == "-f" && i + 1 < argc) {
      const std::string file = argv[++i];
      if (!from_file.load(file)) impl.notes.push_back("cannot read configuration file " + file);
    } else if (arg == "-o" && i + 1 < argc) {
      const std::string line = argv[++i];
      if (!from_options.loadLine(line)) impl.notes.push_back("ignored option -o " + line);
    } else if (arg.compare(0, 4, "-ORB") == 0 && i + 1 < argc) {
      impl.orbArgs.push_back(arg);
      impl.orbArgs.push_back(argv[++i]);
    } else {
      impl.notes.push_back("ignored argument " + arg);
    }
  }
  impl.config.merge(from_file);
  impl.config.merge(from_options);
  rtm::Logger::configure(impl.config);
  for (const auto& note : impl.notes) RTM_LOG("manager: " << note);
  g_manager = m;
  return m;
}

Manager& Manager::instance() {
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_manager != nullptr) return *g_manager;
  }
  return *init(0, nullptr);
}

void Manager::setModuleInitProc(ModuleInitProc proc) { m_impl->initProc = proc; }

coil::Properties& Manager::getConfig() { return m_impl->config; }
CORBA::ORB_ptr Manager::getORB() { return m_impl->orb.in(); }
PortableServer::POA_ptr Manager::getPOA() { return m_impl->rootPoa.in(); }

std::string Manager::namingAddress() const {
  return rtm::layerSetting(m_impl->config, "corba.nameservers");
}

bool Manager::activateManager() {
  Impl& impl = *m_impl;
  if (impl.active) return true;
  try {
    // -ORB arguments from the command line go to the ORB (and win over the options).
    std::vector<char*> args;
    static char program[] = "rtm";
    args.push_back(program);
    for (auto& a : impl.orbArgs) args.push_back(&a[0]);
    args.push_back(nullptr);
    int argc = static_cast<int>(args.size()) - 1;
    impl.orb = rtm::OrbOptions(impl.config).initOrb(argc, args.data());
    CORBA::Object_var obj = impl.orb->resolve_initial_references("RootPOA");
    impl.rootPoa = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var mgr = impl.rootPoa->the_POAManager();
    mgr->activate();
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: the ORB did not start (" << e._name() << ")");
    return false;
  }
  RTM_LOG("manager: ORB started; naming service at " << namingAddress());

  // SIGINT / SIGTERM: the handler writes a pipe; this thread turns it into terminate().
  if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) == 0) {
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
    impl.signalThread = std::thread([this] {
      for (;;) {
        char c = 0;
        const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || c == 'q') break;
        RTM_LOG("manager: stop signal");
        terminate();
      }
    });
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
  }

  impl.naming.reset(new rtm::NamingClient(impl.orb.in(), namingAddress()));
  impl.joiner = std::thread([&impl] { impl.joinerLoop(); });
  impl.active = true;
  if (impl.initProc != nullptr) impl.initProc(this);
  return true;
}

void Manager::runManager(bool no_block) {
  if (no_block) return;
  {
    std::unique_lock<std::mutex> lock(m_impl->stopMutex);
    m_impl->stopWake.wait(lock, [this] { return m_impl->stopRequested; });
  }
  shutdown();
}

void Manager::terminate() {
  {
    std::lock_guard<std::mutex> lock(m_impl->stopMutex);
    m_impl->stopRequested = true;
  }
  m_impl->stopWake.notify_all();
}

bool Manager::shutdownRequested() const {
  std::lock_guard<std::mutex> lock(m_impl->stopMutex);
  return m_impl->stopRequested;
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  const std::string type =
      profile.getProperty("type_name", profile.getProperty("implementation_id"));
  if (type.empty() || new_func == nullptr || delete_func == nullptr) return false;
  Impl::Factory f;
  f.profile = profile;
  if (!f.profile.hasKey("type_name")) f.profile.setProperty("type_name", type);
  f.create = new_func;
  f.destroy = delete_func;
  m_impl->factories[type] = f;
  RTM_LOG("manager: factory " << type << " registered");
  return true;
}

RTObject_impl* Manager::createComponent(const char* type_name) {
  Impl& impl = *m_impl;
  if (type_name == nullptr || !impl.active) return nullptr;
  const auto it = impl.factories.find(type_name);
  if (it == impl.factories.end()) {
    RTM_LOG("manager: no factory for " << type_name);
    return nullptr;
  }
  Impl::Factory& factory = it->second;
  // No max_instance (or an unreadable one) means no limit.
  unsigned long max_instance = 0;
  coil::stringTo(factory.profile.getProperty("max_instance"), max_instance);
  if (max_instance > 0 && factory.alive >= max_instance) {
    RTM_LOG("manager: " << type_name << " already has " << max_instance << " instance(s)");
    return nullptr;
  }
  const std::string type = type_name;
  const std::string instance = type + std::to_string(factory.next_number++);

  const coil::Properties props =
      rtm::componentProfile(factory.profile, impl.config, type, instance);

  RTObject_impl* comp = nullptr;
  try {
    comp = factory.create(this);
  } catch (...) {
    comp = nullptr;
  }
  if (comp == nullptr) {
    RTM_LOG("manager: the create function of " << type << " made nothing");
    return nullptr;
  }
  comp->setProperties(props);

  auto rec = std::make_unique<Impl::Component>();
  rec->instance = instance;
  rec->type = type;
  rec->comp = comp;
  rec->destroy = factory.destroy;
  try {
    CORBA::PolicyList none;
    PortableServer::POAManager_var mgr = impl.rootPoa->the_POAManager();
    rec->poa = impl.rootPoa->create_POA(instance.c_str(), mgr.in(), none);
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: no POA for " << instance << " (" << e._name() << ")");
    factory.destroy(comp);
    return nullptr;
  }
  const double rate = rtm::layerValue<double>(props, "exec_cxt.periodic.rate");
  rec->ec.reset(new rtm::PeriodicExecutionContext(*comp, 0, rate));
  rec->ec->core().setRecovery(rtm::recoveryPolicyFrom(props));
  Impl::Component& c = *rec;
  impl.components.push_back(std::move(rec));

  if (c.ec->initialize() != RTC_OK) {
    RTM_LOG("manager: onInitialize of " << instance << " failed");
    // Nothing of the component may stay bound or joined.
    {
      std::lock_guard<std::mutex> lock(impl.joinMutex);
      const auto& mine = comp->links();
      for (auto l = impl.links.begin(); l != impl.links.end();) {
        bool is_mine = false;
        for (const auto& m : mine) is_mine = is_mine || m == *l;
        l = is_mine ? impl.links.erase(l) : l + 1;
      }
      const std::string prefix = instance + ".rtc/";
      for (auto b = impl.bindings.begin(); b != impl.bindings.end();) {
        b = (*b)->path.compare(0, prefix.size(), prefix) == 0 ? impl.bindings.erase(b) : b + 1;
      }
    }
    try {
      c.poa->destroy(false, true);
    } catch (const CORBA::Exception&) {
    }
    c.ec.reset();
    factory.destroy(comp);
    impl.components.pop_back();
    return nullptr;
  }
  ++factory.alive;

  c.control.reset(new rtm::ControlServant(*this, *comp, *c.ec));
  try {
    CORBA::Object_var ref = impl.activate(c, *c.control);
    impl.addBinding(instance + ".rtc/control", ref.in());
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: control object of " << instance << " not activated (" << e._name() << ")");
  }
  c.ec->start();
  RTM_LOG("manager: " << instance << " created, " << c.ec->rate() << " Hz");

  for (const auto& name :
       splitList(impl.config.getProperty("manager.components.preactivation"), ',')) {
    if (name == instance)
      c.ec->post(rtm::PeriodicExecutionContext::Request::kActivate);
  }
  return comp;
}

RTObject_impl* Manager::getComponent(const char* instance_name) {
  if (instance_name == nullptr) return nullptr;
  for (auto& c : m_impl->components) {
    if (c->instance == instance_name) return c->comp;
  }
  return nullptr;
}

void Manager::attachProvider(RTObject_impl& comp, CorbaPort& port,
                             const CorbaPort::Provider& provider) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr || provider.servant == nullptr) return;
  try {
    CORBA::Object_var ref = m_impl->activate(*c, *provider.servant);
    m_impl->addBinding(c->instance + ".rtc/" + port.getName() + ".port/" + provider.instance_name,
                       ref.in());
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: provider " << provider.instance_name << " not activated (" << e._name()
                                 << ")");
  }
}

void Manager::attachConsumer(RTObject_impl& comp, CorbaPort& port,
                             const CorbaPort::Consumer& consumer) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr || consumer.consumer == nullptr) return;
  const std::string key =
      "connect." + c->instance + "." + port.getName() + "." + consumer.instance_name;
  const std::string target = trim(m_impl->config.getProperty(key));
  if (target.empty()) {
    RTM_LOG("manager: " << key << " not configured; the consumer stays nil");
    return;
  }
  const auto parts = splitList(target, '.');
  std::string path;
  if (parts.size() == 1) {
    path = parts[0] + ".rtc/" + port.getName() + ".port/" + consumer.instance_name;
  } else if (parts.size() == 3) {
    path = parts[0] + ".rtc/" + parts[1] + ".port/" + parts[2];
  } else {
    RTM_LOG("manager: " << key << ": cannot read " << target);
    return;
  }
  m_impl->addLink(comp, std::make_shared<rtm::ConsumerLink>(path, *consumer.consumer));
}

void Manager::attachInPort(RTObject_impl& comp, InPortBase& port) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr) return;
  try {
    CORBA::Object_var ref = m_impl->activate(*c, port.servant());
    m_impl->addBinding(c->instance + ".rtc/" + port.getName() + ".inport", ref.in());
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: in-port " << port.getName() << " not activated (" << e._name() << ")");
  }
}

void Manager::attachOutPort(RTObject_impl& comp, OutPortBase& port) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr) return;
  const std::string key = "connect." + c->instance + "." + port.getName();
  for (const auto& target : splitList(m_impl->config.getProperty(key), ',')) {
    const auto parts = splitList(target, '.');
    if (parts.size() != 2) {
      RTM_LOG("manager: " << key << ": cannot read " << target);
      continue;
    }
    const std::string path = parts[0] + ".rtc/" + parts[1] + ".inport";
    const size_t index = port.addTarget(path);
    m_impl->addLink(comp, std::make_shared<rtm::OutPortLink>(path, port, index));
  }
}

void Manager::shutdown() {
  Impl& impl = *m_impl;
  if (impl.shutDown.exchange(true)) return;
  RTM_LOG("manager: shutting down");
  // 1. Each context deactivates its component and stops; then onFinalize.
  for (auto& c : impl.components) c->ec->stop();
  for (auto& c : impl.components) c->ec->core().finalize();
  // 2. No more naming work in the background.
  {
    std::lock_guard<std::mutex> lock(impl.joinMutex);
    impl.joinStop = true;
  }
  impl.joinWake.notify_all();
  if (impl.joiner.joinable()) impl.joiner.join();
  // 3. The program's names go, then its contexts when they are empty.
  if (impl.naming) {
    bool reachable = true;
    std::vector<std::string> contexts;
    for (auto& b : impl.bindings) {
      if (!reachable) break;
      reachable = impl.naming->unbind(b->path) != rtm::NamingClient::Result::kUnreachable;
      for (const auto& ctx : rtm::enclosingContexts(b->path)) {
        bool known = false;
        for (const auto& k : contexts) known = known || k == ctx;
        if (!known) contexts.push_back(ctx);
      }
    }
    // Deepest first.
    std::stable_sort(
        contexts.begin(), contexts.end(), [](const std::string& a, const std::string& b) {
          return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    for (const auto& ctx : contexts) {
      if (!reachable) break;
      reachable = impl.naming->removeContextIfEmpty(ctx) != rtm::NamingClient::Result::kUnreachable;
    }
  }
  impl.bindings.clear();
  impl.links.clear();
  // 4. Every servant is deactivated, waiting for calls in progress, before its owner goes.
  for (auto& c : impl.components) {
    try {
      if (!CORBA::is_nil(c->poa.in())) c->poa->destroy(false, true);
    } catch (const CORBA::Exception& e) {
      RTM_LOG("manager: POA of " << c->instance << ": " << e._name());
    }
    c->poa = PortableServer::POA::_nil();
    c->control.reset();
  }
  // 5. The components go through their delete functions (destructors run).
  for (auto& c : impl.components) {
    c->ec.reset();
    if (c->destroy != nullptr && c->comp != nullptr) c->destroy(c->comp);
    c->comp = nullptr;
  }
  impl.components.clear();
  impl.naming.reset();
  // 6. The ORB.
  if (!CORBA::is_nil(impl.orb.in())) {
    try {
      impl.rootPoa = PortableServer::POA::_nil();
      impl.orb->destroy();
    } catch (const CORBA::Exception& e) {
      RTM_LOG("manager: ORB destroy: " << e._name());
    }
    impl.orb = CORBA::ORB::_nil();
  }
  // 7. The signal thread.
  if (impl.signalThread.joinable()) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const char q = 'q';
    ssize_t n = ::write(g_signalPipe[1], &q, 1);
    (void)n;
    impl.signalThread.join();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  RTM_LOG("manager: shut down");
}

}  // namespace RTC
