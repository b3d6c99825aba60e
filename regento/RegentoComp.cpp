// RegentoComp: the program that hosts the orchestration manager.
#include "common/component_frame.h"
#include "regento/Regento.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, RegentoInit, "Regento");
}
