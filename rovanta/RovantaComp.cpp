// RovantaComp: the program that hosts the crawler-select component.
#include "common/component_frame.h"
#include "rovanta/Rovanta.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, RovantaInit, "Rovanta");
}
