#include "common/component_frame.h"

#include <cstdlib>
#include <iostream>

#include "common/paths.h"

namespace fv {
namespace {
RegisterFunction g_register = nullptr;
const char* g_typeName = nullptr;

void moduleInit(RTC::Manager* manager) {
  g_register(manager);
  if (manager->createComponent(g_typeName) == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}
}  // namespace

int runComponentProgram(int argc, char** argv, RegisterFunction registerFn, const char* typeName) {
  g_register = registerFn;
  g_typeName = typeName;

  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager = RTC::Manager::init(argc, argv);
  setCRoot(manager->getConfig().getProperty("system.c_root", ""));
  manager->setModuleInitProc(moduleInit);
  // Without an ORB (its endpoint taken, say) there is nothing to run: end at once
  // rather than wait for a signal with no component.
  if (!manager->activateManager()) return 1;
  manager->runManager(false);
  return 0;
}

}  // namespace fv
