// VistrelComp: the program that hosts the map-image component.
#include "common/component_frame.h"
#include "vistrel/Vistrel.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, VistrelInit, "Vistrel");
}
