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
// that the manager runs on it) only.
#pragma once

#include <coil/Properties.h>
#include <rtm/Manager.h>

namespace fv {

using RegisterFunction = void (*)(RTC::Manager* manager);

// Initialises the manager from the command line (twice: the second call returns the
// manager already made), installs the module-init callback, activates and runs the
// manager until it shuts down. The callback registers the component with
// `registerFn` and creates one `typeName` component; if none can be created it
// writes "Component create failed." to standard error and aborts the process.
// The configuration key "system.c_root" sets the directory standing for "c:/".
// Returns 0 once the manager has shut down, 1 at once when it cannot be activated.
int runComponentProgram(int argc, char** argv, RegisterFunction registerFn, const char* typeName);

namespace detail {
template <class T>
RTC::RTObject_impl* createComponent(RTC::Manager* manager) {
  return new T(manager);
}
template <class T>
void deleteComponent(RTC::RTObject_impl* component) {
  delete static_cast<T*>(component);
}
}  // namespace detail

// Registers the factory of T with the profile given as a key/value array ended by an
// empty key.
template <class T>
bool registerComponent(RTC::Manager* manager, const char* const profile[]) {
  coil::Properties properties(profile);
  return manager->registerFactory(properties, detail::createComponent<T>,
                                  detail::deleteComponent<T>);
}

}  // namespace fv
