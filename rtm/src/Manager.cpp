#include <coil/stringutil.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/CycleSignals.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Limits.h>
#include <rtm/Link.h>
#include <rtm/Logger.h>
#include <rtm/Manager.h>
#include <rtm/NamingClient.h>
#include <rtm/NamingPath.h>
#include <rtm/OrbOptions.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortBase.h>
#include <rtm/Wake.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "ConnectConfig.h"
#include "ControlServant.h"
#include "Joiner.h"
#include "SignalPipe.h"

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
  for (const char* key :
       {"exec_cxt.periodic.rate", "exec_cxt.pure_periodic", "exec_cxt.backoff_start_us",
        "exec_cxt.backoff_restarts", "exec_cxt.error_recovery", "exec_cxt.error_recovery_delay_ms",
        "port.inport.buffer_length"}) {
    const std::string value = config.getProperty(instance + "." + key, config.getProperty(key));
    if (!value.empty()) props.setProperty(key, value);
  }
  return props;
}

}  // namespace rtm

namespace RTC {
namespace {

std::mutex g_instanceMutex;
// Set once by init under the mutex and kept after shutdown, so instance() goes on returning the
// same object.
Manager* g_manager = nullptr;
// A pass of the joiner costs a few calls, each bounded by the call time-out.
constexpr std::chrono::milliseconds kPreactivationLookLimit{3000};

}  // namespace

struct Manager::Impl {
  struct Factory {
    coil::Properties profile;
    RtcNewFunc create = nullptr;
    RtcDeleteFunc destroy = nullptr;
    // Numbers the next instance name. It stays raised when a creation fails after the name check,
    // so that number is not used again.
    unsigned long next_number = 0;
    // Counts instances that got through onInitialize; max_instance is compared with this, not with
    // next_number.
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
    // <instance>.rtc/wake: the consumers joined to this component register there, and
    // the providers this component is joined to wake it there.
    std::unique_ptr<rtm::WakeServant> wake;
    CORBA::Object_var wakeRef;
  };

  coil::Properties m_config;
  // Flag and value alternate here, as they are stored in pairs.
  std::vector<std::string> m_orbArgs;
  // Messages gathered while the arguments are read; they wait here because the logger can only be
  // configured from the finished configuration.
  std::vector<std::string> m_notes;
  size_t m_openFiles = 0;  // the soft open-file limit after raising it
  ModuleInitProc m_initProc = nullptr;
  CORBA::ORB_var m_orb;
  PortableServer::POA_var m_rootPoa;
  bool m_active = false;
  bool m_refused = false;  // the last creation's instance runs in another program

  std::map<std::string, Factory> m_factories;
  // Held by pointer so that a record keeps its address when the vector grows; the creation steps
  // pass such addresses around.
  std::vector<std::unique_ptr<Component>> m_components;

  rtm::Joiner m_joiner;
  rtm::SignalPipe m_signals;
  std::unique_ptr<rtm::WakeFanout> m_fanout;

  // Shutdown.
  std::mutex m_stopMutex;
  std::condition_variable m_stopWake;
  bool m_stopRequested = false;
  std::atomic<bool> m_shutDown{false};
  // Readable once a stop is asked, for a thread that waits on descriptors (a console's
  // standard input) and so needs no timer to notice the stop.
  struct StopFd {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~StopFd() {
      if (fd >= 0) ::close(fd);
    }
  } m_stopFd;

  // Gives null until addRecord has stored the component, and the attach methods then do nothing.
  Component* find(RTObject_impl& comp) {
    for (auto& c : m_components) {
      if (c->comp == &comp) return c.get();
    }
    return nullptr;
  }

  // The component and the joiner share ownership of the link, so it lasts until both have let go.
  void addLink(RTObject_impl& comp, std::shared_ptr<rtm::Link> link) {
    comp.addLink(link);
    m_joiner.addLink(std::move(link));
  }

  // The caller owns the returned reference and must catch CORBA exceptions from either call.
  CORBA::Object_ptr activate(Component& c, PortableServer::ServantBase& servant) {
    // The servant stays the component's member: the POA only adds a reference count to
    // it, and the component POA is destroyed (waiting for calls in progress) before the
    // component is deleted, so the POA never deletes it.
    PortableServer::ObjectId_var oid = c.poa->activate_object(&servant);
    return c.poa->id_to_reference(oid.in());
  }

  // createComponent, phase by phase.
  Factory* factoryWithRoom(const char* type_name);
  bool heldByAnother(const std::string& instance);
  RTObject_impl* makeComponent(Manager& manager, Factory& factory, const std::string& type,
                               const coil::Properties& props);
  Component* addRecord(Factory& factory, RTObject_impl& comp, const std::string& type,
                       const std::string& instance, const coil::Properties& props);
  void undoCreation(Component& c, Factory& factory);
  void bindControl(Manager& manager, Component& c);
  void preactivate(Component& c);

  // shutdown, phase by phase.
  void stopContexts();
  void deactivateServants();
  void deleteComponents();
  void destroyOrb();
};

Manager::Manager() : m_impl(new Impl) {}

Manager::~Manager() { shutdown(); }

// Only the first call reads its arguments; a later one returns the existing manager and ignores
// them. Unreadable files and options are noted rather than fatal.
Manager* Manager::init(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (g_manager != nullptr) return g_manager;
  auto* m = new Manager();
  Impl& impl = *m->m_impl;
  impl.m_config = rtm::layerDefaults();
  coil::Properties from_file;
  coil::Properties from_options;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // An option that needs a value but stands last fails the i + 1 < argc test and ends up among
    // the ignored arguments.
    if (arg == "-f" && i + 1 < argc) {
      const std::string file = argv[++i];
      if (!from_file.load(file)) impl.m_notes.push_back("cannot read configuration file " + file);
    } else if (arg == "-o" && i + 1 < argc) {
      const std::string line = argv[++i];
      if (!from_options.loadLine(line)) impl.m_notes.push_back("ignored option -o " + line);
    } else if (arg.compare(0, 4, "-ORB") == 0 && i + 1 < argc) {
      impl.m_orbArgs.push_back(arg);
      impl.m_orbArgs.push_back(argv[++i]);
    } else {
      impl.m_notes.push_back("ignored argument " + arg);
    }
  }
  // Files and options are collected apart and merged in this order, so it makes no difference
  // whether -o stood before or after -f on the command line.
  impl.m_config.merge(from_file);
  impl.m_config.merge(from_options);
  rtm::Logger::configure(impl.m_config);
  rtm::setLimits(rtm::readLimits(impl.m_config));
  impl.m_openFiles = rtm::raiseOpenFileLimit();
  for (const auto& note : impl.m_notes) RTM_LOG("manager: " << note);
  g_manager = m;
  return m;
}

Manager& Manager::instance() {
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_manager != nullptr) return *g_manager;
  }
  // Called after the lock is released, because init takes the same non-recursive mutex and would
  // otherwise deadlock. If another thread gets there first, init finds its manager and returns
  // that one.
  return *init(0, nullptr);
}

void Manager::setModuleInitProc(ModuleInitProc proc) { m_impl->m_initProc = proc; }

coil::Properties& Manager::getConfig() { return m_impl->m_config; }
CORBA::ORB_ptr Manager::getORB() { return m_impl->m_orb.in(); }
PortableServer::POA_ptr Manager::getPOA() { return m_impl->m_rootPoa.in(); }

std::string Manager::namingAddress() const {
  return rtm::layerSetting(m_impl->m_config, "corba.nameservers");
}

bool Manager::activateManager() {
  Impl& impl = *m_impl;
  if (impl.m_active) return true;
  try {
    // -ORB arguments from the command line go to the ORB (and win over the options).
    std::vector<char*> args;
    static char program[] = "rtm";
    args.push_back(program);
    for (auto& a : impl.m_orbArgs) args.push_back(&a[0]);
    args.push_back(nullptr);
    int argc = static_cast<int>(args.size()) - 1;
    const rtm::OrbOptions options(impl.m_config);
    impl.m_orb = options.initOrb(argc, args.data());
    for (const auto& line : options.transportLines()) RTM_CONSOLE("[debug]" << line);
    RTM_CONSOLE("[debug]naming service " << namingAddress());
    CORBA::Object_var obj = impl.m_orb->resolve_initial_references("RootPOA");
    impl.m_rootPoa = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var mgr = impl.m_rootPoa->the_POAManager();
    mgr->activate();
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: the ORB did not start (" << e._name() << ")");
    return false;
  }
  RTM_LOG("manager: ORB started; naming service at " << namingAddress());
  rtm::installConnectionLimit(rtm::limits().max_connections);
  RTM_CONSOLE(rtm::limitsLine(rtm::limits(), impl.m_openFiles));

  impl.m_signals.start([this] {
    RTM_LOG("manager: stop signal");
    terminate();
  });

  unsigned long refresh_ms = rtm::layerValue<unsigned long>(impl.m_config, "naming.refresh_ms");
  if (refresh_ms == 0) refresh_ms = 1;
  unsigned long check_ms = rtm::layerValue<unsigned long>(impl.m_config, "naming.check_ms");
  if (check_ms < refresh_ms) check_ms = refresh_ms;
  impl.m_joiner.setReadReuse(std::chrono::milliseconds(
      rtm::layerValue<unsigned long>(impl.m_config, "wake.read_reuse_ms")));
  impl.m_joiner.start(impl.m_orb.in(), namingAddress(), std::chrono::milliseconds(refresh_ms),
                      std::chrono::milliseconds(check_ms));
  impl.m_fanout.reset(new rtm::WakeFanout(rtm::WakeFanout::settingsFrom(impl.m_config)));
  rtm::setProcessFanout(impl.m_fanout.get());
  impl.m_active = true;
  if (impl.m_initProc != nullptr) impl.m_initProc(this);
  return true;
}

// With no_block it returns at once and shuts nothing down; that is then left to an explicit
// shutdown or the destructor.
void Manager::runManager(bool no_block) {
  if (no_block) return;
  {
    std::unique_lock<std::mutex> lock(m_impl->m_stopMutex);
    // The predicate covers a terminate that came before the wait, as well as wake-ups without a
    // cause.
    m_impl->m_stopWake.wait(lock, [this] { return m_impl->m_stopRequested; });
  }
  shutdown();
}

void Manager::terminate() {
  {
    std::lock_guard<std::mutex> lock(m_impl->m_stopMutex);
    m_impl->m_stopRequested = true;
  }
  m_impl->m_stopWake.notify_all();
  if (m_impl->m_stopFd.fd >= 0) {
    const uint64_t one = 1;
    // Non-blocking: a counter that is already set stays readable.
    [[maybe_unused]] const ssize_t n = ::write(m_impl->m_stopFd.fd, &one, sizeof(one));
  }
}

int Manager::shutdownRequestFd() const { return m_impl->m_stopFd.fd; }

bool Manager::creationRefused() const { return m_impl->m_refused; }

bool Manager::shutdownRequested() const {
  std::lock_guard<std::mutex> lock(m_impl->m_stopMutex);
  return m_impl->m_stopRequested;
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  // implementation_id stands in when type_name is absent, and the name found is written back to
  // the stored profile.
  const std::string type =
      profile.getProperty("type_name", profile.getProperty("implementation_id"));
  if (type.empty() || new_func == nullptr || delete_func == nullptr) return false;
  Impl::Factory f;
  f.profile = profile;
  if (!f.profile.hasKey("type_name")) f.profile.setProperty("type_name", type);
  f.create = new_func;
  f.destroy = delete_func;
  m_impl->m_factories[type] = f;
  RTM_LOG("manager: factory " << type << " registered");
  return true;
}

// The pointer returned stays good while further types are registered, because a std::map does not
// move its elements.
Manager::Impl::Factory* Manager::Impl::factoryWithRoom(const char* type_name) {
  const auto it = m_factories.find(type_name);
  if (it == m_factories.end()) {
    RTM_LOG("manager: no factory for " << type_name);
    return nullptr;
  }
  Factory& factory = it->second;
  // No max_instance (or an unreadable one) means no limit.
  unsigned long max_instance = 0;
  coil::stringTo(factory.profile.getProperty("max_instance"), max_instance);
  if (max_instance > 0 && factory.alive >= max_instance) {
    RTM_LOG("manager: " << type_name << " already has " << max_instance << " instance(s)");
    return nullptr;
  }
  return &factory;
}

bool Manager::Impl::heldByAnother(const std::string& instance) {
  // Two programs of one instance name would take each other's names at every refresh.
  // Only a binding whose object answers is another program's: a killed or frozen one's
  // is stale, and replaced as usual. The joiner's naming client belongs to its thread;
  // this one question gets its own.
  const std::string path = rtm::componentObjectPath(instance, "control");
  rtm::NamingClient naming(m_orb.in(), rtm::layerSetting(m_config, "corba.nameservers"));
  CORBA::Object_var bound;
  if (naming.resolve(path, bound) != rtm::NamingClient::Result::kOk) return false;
  if (CORBA::is_nil(bound.in()) || !rtm::answers(bound.in())) return false;
  RTM_CONSOLE("[error]" << instance << " is already running: " << path
                        << " is bound to a program that answers (at " << rtm::endpointOf(bound.in())
                        << "); this one does not start");
  return true;
}

RTObject_impl* Manager::Impl::makeComponent(Manager& manager, Factory& factory,
                                            const std::string& type,
                                            const coil::Properties& props) {
  RTObject_impl* comp = nullptr;
  try {
    // An exception from the component's constructor is treated like a null result, so it does not
    // escape to the caller of createComponent.
    comp = factory.create(&manager);
  } catch (...) {
    comp = nullptr;
  }
  if (comp == nullptr) {
    RTM_LOG("manager: the create function of " << type << " made nothing");
    return nullptr;
  }
  // Set before the context runs onInitialize, so the component can read its configuration there.
  comp->setProperties(props);
  return comp;
}

Manager::Impl::Component* Manager::Impl::addRecord(Factory& factory, RTObject_impl& comp,
                                                   const std::string& type,
                                                   const std::string& instance,
                                                   const coil::Properties& props) {
  auto rec = std::make_unique<Component>();
  rec->instance = instance;
  rec->type = type;
  rec->comp = &comp;
  rec->destroy = factory.destroy;
  try {
    CORBA::PolicyList none;
    PortableServer::POAManager_var mgr = m_rootPoa->the_POAManager();
    rec->poa = m_rootPoa->create_POA(instance.c_str(), mgr.in(), none);
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: no POA for " << instance << " (" << e._name() << ")");
    factory.destroy(&comp);
    return nullptr;
  }
  rec->ec.reset(new rtm::PeriodicExecutionContext(
      comp, 0, rtm::layerValue<double>(props, "exec_cxt.periodic.rate"),
      rtm::cyclePolicyFrom(props)));
  rec->ec->core().setRecovery(rtm::recoveryPolicyFrom(props));
  rec->ec->setWakeName(instance);
  rec->wakeRef = CORBA::Object::_nil();
  m_components.push_back(std::move(rec));
  Component* c = m_components.back().get();
  // Bound before the ports' names, so a consumer that finds a mailbox finds this too.
  if (m_fanout) {
    rtm::PeriodicExecutionContext* ec = c->ec.get();
    c->wake.reset(new rtm::WakeServant(*m_fanout, [ec] { ec->workArrived(); }));
    try {
      c->wakeRef = activate(*c, *c->wake);
      m_joiner.addBinding(rtm::componentObjectPath(instance, "wake"), c->wakeRef.in());
    } catch (const CORBA::Exception& e) {
      RTM_LOG("manager: wake object of " << instance << " not activated (" << e._name() << ")");
      c->wakeRef = CORBA::Object::_nil();
    }
  }
  return c;
}

// For the record added last only, since pop_back removes whatever is at the end. The steps run
// from the outside in: names and links, then the POA, then the context, and the component after
// everything that refers to it.
void Manager::Impl::undoCreation(Component& c, Factory& factory) {
  // Nothing of the component may stay bound or joined.
  m_joiner.forget(c.instance, c.comp->links());
  try {
    c.poa->destroy(false, true);
  } catch (const CORBA::Exception&) {
  }
  c.ec.reset();
  factory.destroy(c.comp);
  m_components.pop_back();
}

void Manager::Impl::bindControl(Manager& manager, Component& c) {
  c.control.reset(new rtm::ControlServant(manager, *c.comp, *c.ec,
                                          rtm::controlRequestWait(m_config, c.ec->rate())));
  try {
    CORBA::Object_var ref = activate(c, *c.control);
    m_joiner.addBinding(rtm::componentObjectPath(c.instance, "control"), ref.in());
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: control object of " << c.instance << " not activated (" << e._name() << ")");
  }
}

void Manager::Impl::preactivate(Component& c) {
  for (const auto& name :
       coil::splitList(m_config.getProperty("manager.components.preactivation"), ',')) {
    if (name != c.instance) continue;
    // A component may call its peers from onActivated (the manager's start-up does):
    // its connections are looked up first, so a peer that is running is joined by then.
    // A naming service that does not answer delays the activation by the limit at most.
    m_joiner.waitLooked(kPreactivationLookLimit);
    // Posted instead of carried out here, because the context has already been started by
    // createComponent.
    c.ec->post(rtm::PeriodicExecutionContext::Request::kActivate);
  }
}

// The order matters. The record must exist before onInitialize, because attach calls look it up,
// and the control object and the cycles come after it, so neither can reach a component that is
// not initialised.
RTObject_impl* Manager::createComponent(const char* type_name) {
  Impl& impl = *m_impl;
  if (type_name == nullptr || !impl.m_active) return nullptr;
  Impl::Factory* factory = impl.factoryWithRoom(type_name);
  if (factory == nullptr) return nullptr;
  const std::string type = type_name;
  const std::string instance = type + std::to_string(factory->next_number);
  impl.m_refused = impl.heldByAnother(instance);
  if (impl.m_refused) return nullptr;
  // Raised only after the name check: if Arm0 is refused, the next attempt asks for Arm0 again and
  // not Arm1.
  ++factory->next_number;
  const coil::Properties props =
      rtm::componentProfile(factory->profile, impl.m_config, type, instance);

  RTObject_impl* comp = impl.makeComponent(*this, *factory, type, props);
  if (comp == nullptr) return nullptr;
  Impl::Component* c = impl.addRecord(*factory, *comp, type, instance, props);
  if (c == nullptr) return nullptr;
  if (c->ec->initialize() != RTC_OK) {
    RTM_LOG("manager: onInitialize of " << instance << " failed");
    impl.undoCreation(*c, *factory);
    return nullptr;
  }
  // Counted only now, so the failures above have nothing to take back.
  ++factory->alive;
  impl.bindControl(*this, *c);
  c->ec->start();
  RTM_LOG("manager: " << instance << " created, " << c->ec->rate() << " Hz");
  impl.preactivate(*c);
  return comp;
}

RTObject_impl* Manager::getComponent(const char* instance_name) {
  if (instance_name == nullptr) return nullptr;
  for (auto& c : m_impl->m_components) {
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
    m_impl->m_joiner.addBinding(
        rtm::providerPath(c->instance, port.getName(), provider.instance_name), ref.in());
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
      rtm::consumerConnectKey(c->instance, port.getName(), consumer.instance_name);
  const rtm::ConsumerConnect connect = rtm::parseConsumerConnect(
      m_impl->m_config.getProperty(key), port.getName(), consumer.instance_name);
  switch (connect.status) {
    case rtm::ConsumerConnect::Status::kNotConfigured:
      RTM_LOG("manager: " << key << " not configured; the consumer stays nil");
      return;
    case rtm::ConsumerConnect::Status::kUnreadable:
      RTM_LOG("manager: " << key << ": cannot read " << connect.target);
      return;
    case rtm::ConsumerConnect::Status::kOk: {
      auto link = std::make_shared<rtm::ConsumerLink>(connect.path, *consumer.consumer);
      if (!CORBA::is_nil(c->wakeRef.in())) link->setWaker(c->instance, c->wakeRef.in());
      m_impl->addLink(comp, std::move(link));
      return;
    }
  }
}

void Manager::attachInPort(RTObject_impl& comp, InPortBase& port) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr) return;
  try {
    CORBA::Object_var ref = m_impl->activate(*c, port.servant());
    m_impl->m_joiner.addBinding(rtm::inPortPath(c->instance, port.getName()), ref.in());
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: in-port " << port.getName() << " not activated (" << e._name() << ")");
  }
}

void Manager::attachOutPort(RTObject_impl& comp, OutPortBase& port) {
  Impl::Component* c = m_impl->find(comp);
  if (c == nullptr) return;
  const std::string key = rtm::outPortConnectKey(c->instance, port.getName());
  // One out-port may have several targets. An unreadable entry is logged and skipped, and the
  // others still connect.
  for (const auto& connect : rtm::parseOutPortConnect(m_impl->m_config.getProperty(key))) {
    if (connect.path.empty()) {
      RTM_LOG("manager: " << key << ": cannot read " << connect.target);
      continue;
    }
    // The index ties the link to its own target, so links of one port do not overwrite each other.
    const size_t index = port.addTarget(connect.path);
    m_impl->addLink(comp, std::make_shared<rtm::OutPortLink>(connect.path, port, index));
  }
}

void Manager::Impl::stopContexts() {
  // Each context deactivates its component and stops before any onFinalize runs.
  for (auto& c : m_components) c->ec->stop();
  for (auto& c : m_components) c->ec->core().finalize();
}

void Manager::Impl::deactivateServants() {
  // Every servant is deactivated, waiting for calls in progress, before its owner goes.
  for (auto& c : m_components) {
    try {
      if (!CORBA::is_nil(c->poa.in())) c->poa->destroy(false, true);
    } catch (const CORBA::Exception& e) {
      RTM_LOG("manager: POA of " << c->instance << ": " << e._name());
    }
    c->poa = PortableServer::POA::_nil();
    c->control.reset();
    c->wakeRef = CORBA::Object::_nil();
    c->wake.reset();
  }
}

void Manager::Impl::deleteComponents() {
  for (auto& c : m_components) {
    // The context refers to the component, so it goes first.
    c->ec.reset();
    if (c->destroy != nullptr && c->comp != nullptr) c->destroy(c->comp);
    c->comp = nullptr;
  }
  m_components.clear();
  // Closed while the ORB still exists, as destroyOrb is the next step.
  m_joiner.closeNaming();
}

void Manager::Impl::destroyOrb() {
  // Nil when the manager was never activated or its ORB did not start.
  if (CORBA::is_nil(m_orb.in())) return;
  try {
    m_rootPoa = PortableServer::POA::_nil();
    m_orb->destroy();
  } catch (const CORBA::Exception& e) {
    RTM_LOG("manager: ORB destroy: " << e._name());
  }
  m_orb = CORBA::ORB::_nil();
}

void Manager::shutdown() {
  Impl& impl = *m_impl;
  if (impl.m_shutDown.exchange(true)) return;
  RTM_LOG("manager: shutting down");
  // The last cycles and the joiner's pass in progress wait for no peer; the names are
  // then unbound with calls of the usual bounds.
  rtm::setStopping(true);
  impl.stopContexts();
  impl.m_joiner.stop();
  // No wake goes out from here on; its references go before the ORB.
  rtm::setProcessFanout(nullptr);
  if (impl.m_fanout) impl.m_fanout->stop();
  rtm::setStopping(false);
  // A frozen naming service would cost a whole time-out here; one that answers takes
  // well under a millisecond on loopback. A call that opens a connection (the one of a
  // call that timed out is closed) is bounded by the connect time-out instead of the
  // call time-out, so both are shortened; no other call is left to make.
  const unsigned long unbind_ms =
      rtm::layerValue<unsigned long>(impl.m_config, "naming.unbind_timeout_ms");
  if (unbind_ms != 0) omniORB::setClientConnectTimeout(static_cast<CORBA::ULong>(unbind_ms));
  impl.m_joiner.unbindAll(std::chrono::milliseconds(unbind_ms));
  if (unbind_ms != 0) {
    omniORB::setClientConnectTimeout(static_cast<CORBA::ULong>(
        rtm::layerValue<unsigned long>(impl.m_config, "corba.connect_timeout_ms")));
  }
  impl.deactivateServants();
  impl.deleteComponents();
  impl.destroyOrb();
  impl.m_signals.stop();
  RTM_LOG("manager: shut down");
}

}  // namespace RTC
