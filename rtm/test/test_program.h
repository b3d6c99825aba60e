// The main of the test programs: one component, registered from its profile and made
// in the manager's module-init callback, then the manager runs until it shuts down.
//
//   void init(RTC::Manager* m) { rtm_test::createOne<EchoProvider>(m, kProfile, "EchoProvider"); }
//   int main(int argc, char** argv) { return rtm_test::runProgram(argc, argv, init); }
//
// Thread-safety: the program's main thread only.
#ifndef RTM_TEST_TEST_PROGRAM_H
#define RTM_TEST_TEST_PROGRAM_H

#include <rtm/Manager.h>

#include <cstdlib>
#include <iostream>

namespace rtm_test {

template <class T>
RTC::RTObject_impl* createComponent(RTC::Manager* manager) {
  return new T(manager);
}
inline void deleteComponent(RTC::RTObject_impl* component) { delete component; }

// Registers T with `profile` (key/value pairs ended by an empty key) and makes one
// `type_name` component; a program without its component writes
// "Component create failed." to standard error and aborts.
template <class T>
void createOne(RTC::Manager* manager, const char* const profile[], const char* type_name) {
  coil::Properties properties(profile);
  manager->registerFactory(properties, createComponent<T>, deleteComponent);
  if (manager->createComponent(type_name) == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

// 1 when the manager cannot be activated, 0 once it has shut down.
inline int runProgram(int argc, char** argv, RTC::ModuleInitProc init) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(init);
  if (!manager->activateManager()) return 1;
  manager->runManager(false);
  return 0;
}

}  // namespace rtm_test

#endif
