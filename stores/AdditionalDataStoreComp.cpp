// AdditionalDataStoreComp: the program that hosts the image-additional-data store.
#include "common/component_frame.h"
#include "stores/AdditionalDataStore.h"

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, AdditionalDataStoreInit, "AdditionalDataStore");
}
