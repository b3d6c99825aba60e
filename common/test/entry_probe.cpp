// Test program: the shared entry around a component that does nothing, so that a test
// can see what the entry itself does with a command line.
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include "common/component_frame.h"

namespace {

class EntryProbe : public RTC::DataFlowComponentBase {
 public:
  explicit EntryProbe(RTC::Manager* m) : RTC::DataFlowComponentBase(m) {}
};

const char* const kProfile[] = {
    "implementation_id", "EntryProbe", "type_name",     "EntryProbe", "version", "2.7",
    "max_instance",      "1",          "activity_type", "PERIODIC",   ""};

void registerProbe(RTC::Manager* manager) { fv::registerComponent<EntryProbe>(manager, kProfile); }

}  // namespace

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, registerProbe, "EntryProbe");
}
