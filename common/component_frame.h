// The program entry and component registration shared by every program.
//
// A program's main is one line:
//
//   int main(int argc, char** argv) {
//     return fv::runComponentProgram(argc, argv, ParquetaInit, "Parqueta");
//   }
//
// and its registration function, exported with C linkage, is:
//
//   extern "C" void ParquetaInit(RTC::Manager* manager) {
//     fv::registerComponent<Parqueta>(manager, parquetaProfile());
//   }
//
// Thread-safety: called from the program's main thread (and the module-init callback
// that the manager runs on it) only; readEntryCommand and resolveCRoot are pure.
#pragma once

#include <coil/Properties.h>
#include <rtm/Manager.h>

#include <string>
#include <vector>

namespace fv {

using RegisterFunction = void (*)(RTC::Manager* manager);

// The command line every program takes, as --help prints it (`program`: the name the
// program was started by).
std::string entryUsage(const std::string& program);

// What the entry makes of a command line before the manager sees it.
struct EntryCommand {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  // For kRefuse: what is wrong, said in one line.
  std::string refusal;
  // The folder a relative "system.c_root" is taken from: that of the last configuration
  // file that sets it; empty (the current folder) when an -o line sets it, since -o wins.
  std::string c_root_base;
};

// args: the command line without the program name. The grammar is the manager's
// (-f FILE, -o "key: value", -ORB<option> value, each any number of times) plus --help
// (-h) and --version; anything else, and a configuration file that cannot be read, is
// refused, so that a mistyped line never starts a program on a configuration nobody
// asked for.
EntryCommand readEntryCommand(const std::vector<std::string>& args);

// The folder a relative "system.c_root" is taken from, for a command line of -f and -o
// pairs among words of its own (a tool's sub-commands): as EntryCommand::c_root_base.
std::string cRootBase(const std::vector<std::string>& args);

// The "c:/" root as an absolute, normalised folder: a relative `root` is taken from
// `base` (itself taken from the current folder), an empty one is the current folder.
std::string resolveCRoot(const std::string& root, const std::string& base);

// Every set of one of the program's mailboxes (common/mailbox.h) wakes the consumers
// joined to it in other programs (rtm/Wake.h). runComponentProgram installs it; a
// program with a main of its own calls it before it activates the manager.
void installMailboxWake();

// Reads the command line (--help and --version print and return 0; a refused line says
// why and returns 1, all before the manager starts), initialises the manager from it
// (twice: the second call returns the manager already made), sets and prints the "c:/"
// root ("system.c_root"), installs the module-init callback, activates and runs the
// manager until it shuts down. The callback registers the component with `registerFn`
// and creates one `typeName` component; if none can be created it writes "Component
// create failed." to standard error and aborts the process, except when another running
// program holds the instance name (the layer's "[error]" line says so): the manager then
// shuts down and 1 is returned. Returns 0 once the manager has shut down, 1 at once
// when it cannot be activated.
//
// --version runs `registerFn` with no manager to learn the profile: a registration
// function registers through registerComponent and does nothing else with the manager.
//
// `on_create_failure` kExit is for the tools, whose component says in its own "[error]"
// line why it cannot start (crawlercam with no usable image): after the create-failed
// line the manager shuts down and 1 is returned, so a script sees a refusal rather than
// a crash.
enum class CreateFailure { kAbort, kExit };
int runComponentProgram(int argc, char** argv, RegisterFunction registerFn, const char* typeName,
                        CreateFailure on_create_failure = CreateFailure::kAbort);

namespace detail {
template <class T>
RTC::RTObject_impl* createComponent(RTC::Manager* manager) {
  return new T(manager);
}
template <class T>
void deleteComponent(RTC::RTObject_impl* component) {
  delete static_cast<T*>(component);
}
// The manager's registerFactory, except while --version asks for the profile.
bool registerFactory(RTC::Manager* manager, coil::Properties& profile, RTC::RtcNewFunc create,
                     RTC::RtcDeleteFunc destroy);
}  // namespace detail

// Registers the factory of T with the profile given as a key/value array ended by an
// empty key.
template <class T>
bool registerComponent(RTC::Manager* manager, const char* const profile[]) {
  coil::Properties properties(profile);
  return detail::registerFactory(manager, properties, detail::createComponent<T>,
                                 detail::deleteComponent<T>);
}

}  // namespace fv
