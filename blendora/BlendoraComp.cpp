// BlendoraComp: the program that hosts the crawler-view component.
#include "blendora/Blendora.h"
#include "common/component_frame.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, BlendoraInit, "Blendora");
}
