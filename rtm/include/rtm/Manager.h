// RTC::Manager: one per program. Reads the configuration, starts the ORB, the POA and
// the naming / joiner thread, creates the component from its registered factory, runs
// its periodic execution context, and shuts everything down in order.
//
// Configuration: -f FILE ("key: value" lines) and -o "key: value" (repeatable, wins over
// the file); -ORB<option> <value> pairs go to the ORB unchanged; anything else is noted in
// the layer's log and ignored. See rtm/README.md for the keys.
//
// Thread-safety: init / instance / terminate / getConfig (read) / getORB / getPOA are
// safe from any thread; the others belong to the program's main thread (the module init
// proc, which runs inside activateManager, may call registerFactory / createComponent).
#pragma once

#include <coil/Properties.h>
#include <omniORB4/CORBA.h>
#include <rtm/CorbaPort.h>
#include <rtm/RTObject.h>

#include <memory>

namespace rtm {
// The profile a component is created with: the factory's profile plus "instance_name",
// its parameters "conf.default.<name>" overridden by the files named by
// <type>.config_file then <instance>.config_file (their conf.default.* lines), then by the
// configuration keys <type>.conf.default.<name> then <instance>.conf.default.<name>; and
// the execution settings exec_cxt.* and port.inport.buffer_length from the configuration
// (<instance>.<key> first).
coil::Properties componentProfile(const coil::Properties& profile, const coil::Properties& config,
                                  const std::string& type, const std::string& instance);
}  // namespace rtm

namespace RTC {

class InPortBase;
class OutPortBase;

typedef void (*ModuleInitProc)(Manager* manager);
typedef RTObject_impl* (*RtcNewFunc)(Manager* manager);
typedef void (*RtcDeleteFunc)(RTObject_impl* rtc);

class Manager {
 public:
  // Parses the command line; a second call returns the same manager (and ignores its
  // arguments).
  static Manager* init(int argc, char** argv);
  // The manager made by init (made with no arguments if there was none).
  static Manager& instance();

  void setModuleInitProc(ModuleInitProc proc);
  // ORB, POA, naming (in the background); then calls the module init proc.
  // False when the ORB cannot start (for example a bad endpoint).
  bool activateManager();
  // false: blocks until terminate() (or SIGINT / SIGTERM, or the control object's exit),
  // then shuts down (see shutdown()) and returns. true: returns at once; the caller
  // calls shutdown() itself later.
  void runManager(bool no_block = false);
  bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
  // nullptr on failure (unknown type, max_instance reached, onInitialize not RTC_OK, or
  // the instance name taken: see creationRefused). The instance name is the type name
  // followed by the next number: "Parqueta0".
  RTObject_impl* createComponent(const char* type_name);
  // Asks for an orderly shutdown; returns at once. Safe from any thread (not from a
  // signal handler: the layer's own handlers write a pipe instead).
  void terminate();
  coil::Properties& getConfig();
  CORBA::ORB_ptr getORB();
  PortableServer::POA_ptr getPOA();

  // Additions beyond the usual shape:
  // The orderly shutdown: deactivates (onDeactivated) and finalises (onFinalize) every
  // component on its own thread, stops the joiner, unbinds the program's names,
  // deactivates every servant (waiting for calls in progress), deletes the components
  // through their delete functions and destroys the ORB. Runs once; later calls return.
  void shutdown();
  bool shutdownRequested() const;
  // A descriptor that becomes readable (and stays so) once a shutdown is requested; -1
  // when the system gave none. Wait on it beside others; never read or close it.
  int shutdownRequestFd() const;
  // True when the last createComponent made nothing because another running program
  // holds the instance name (its "<instance>.rtc/control" answers); the layer has said so
  // in one "[error]" line on standard output.
  bool creationRefused() const;
  // nullptr when no such instance.
  RTObject_impl* getComponent(const char* instance_name);
  // The naming service address in use ("127.0.0.1:2809"; several separated by commas).
  std::string namingAddress() const;

  // Layer internals: called by RTObject_impl when a component adds its ports.
  void attachProvider(RTObject_impl& comp, CorbaPort& port, const CorbaPort::Provider& provider);
  void attachConsumer(RTObject_impl& comp, CorbaPort& port, const CorbaPort::Consumer& consumer);
  void attachInPort(RTObject_impl& comp, InPortBase& port);
  void attachOutPort(RTObject_impl& comp, OutPortBase& port);

  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  struct Impl;

 private:
  Manager();
  std::unique_ptr<Impl> m_impl;
};

}  // namespace RTC
