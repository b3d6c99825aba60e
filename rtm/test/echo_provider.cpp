// Test program: provides EchoServ/EchoMailbox and takes camera images on "inImage".
// Prints one line per event on standard output:
//   "ready EchoProvider0" when activated, "[image] WxH intact|corrupt" per image read,
//   "[echo] N periodic|early" in the first cycle that sees a new value N set.
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include <iostream>

#include "common/component_frame.h"
#include "echo_servants.h"
#include "test_image.h"

namespace {

class EchoProvider : public RTC::DataFlowComponentBase {
 public:
  explicit EchoProvider(RTC::Manager* m)
      : RTC::DataFlowComponentBase(m), m_port("EchoServ"), m_inImageIn("inImage", m_inImage) {}

  RTC::ReturnCode_t onInitialize() override {
    addInPort("inImage", m_inImageIn);
    m_port.registerProvider("EchoMailbox", "EchoServ::EchoMailbox", m_mailbox);
    addPort(m_port);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    std::cout << "ready " << getInstanceName() << std::endl;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const CORBA::ULong echo = m_mailbox.last();
    if (echo != m_seen) {
      m_seen = echo;
      std::cout << "[echo] " << echo << " " << (isPeriodicCycle() ? "periodic" : "early")
                << std::endl;
    }
    while (m_inImageIn.read()) {
      std::cout << "[image] " << m_inImage.width << "x" << m_inImage.height << " "
                << (rtm_test::imageIntact(m_inImage) ? "intact" : "corrupt") << std::endl;
    }
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    std::cout << "finalized " << getInstanceName() << " sets=" << m_mailbox.sets() << std::endl;
    return RTC::RTC_OK;
  }

 private:
  RTC::CorbaPort m_port;
  rtm_test::EchoMailboxSVC_impl m_mailbox;
  CORBA::ULong m_seen = 4294967295u;
  RTC::CameraImage m_inImage;
  RTC::InPort<RTC::CameraImage> m_inImageIn;
};

const char* const kProfile[] = {"implementation_id", "EchoProvider", "type_name",
                                "EchoProvider",      "max_instance", "1",
                                "activity_type",     "PERIODIC",     ""};

void registerEcho(RTC::Manager* manager) { fv::registerComponent<EchoProvider>(manager, kProfile); }

}  // namespace

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, registerEcho, "EchoProvider");
}
