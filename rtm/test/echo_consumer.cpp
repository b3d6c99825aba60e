// Test program: uses EchoServ/EchoMailbox through a guarded consumer, once per cycle,
// and writes test images on "outImage" every image_every cycles (0: never).
// One line per cycle on standard output, ending with the cycle number and its duration:
//   "[ok] cycle=N ms=T", "[nil]m_EchoMailboxCons is not assigned cycle=N ms=T",
//   "[inactive]m_EchoMailboxCons is inactive ...", "[error]Unknown exception ...";
// and "[write] ok|failed cycle=N" after each image write.
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include <Echo.hh>
#include <chrono>
#include <iostream>

#include "common/component_frame.h"
#include "test_image.h"

namespace {

class EchoConsumer : public RTC::DataFlowComponentBase {
 public:
  explicit EchoConsumer(RTC::Manager* m)
      : RTC::DataFlowComponentBase(m), m_port("EchoServ"), m_outImageOut("outImage", m_outImage) {}

  RTC::ReturnCode_t onInitialize() override {
    addOutPort("outImage", m_outImageOut);
    m_port.registerConsumer("EchoMailbox", "EchoServ::EchoMailbox", m_EchoMailboxCons);
    addPort(m_port);
    bindParameter("image_every", m_imageEvery, "0");
    bindParameter("image_size", m_imageSize, "2048");
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const auto start = std::chrono::steady_clock::now();
    ++m_cycle;
    std::string line = poll();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::cout << line << " cycle=" << m_cycle << " ms=" << ms << std::endl;
    if (m_imageEvery > 0 && m_cycle % m_imageEvery == 0) {
      if (m_outImage.pixels.length() == 0) {
        m_outImage = rtm_test::makeTestImage(m_imageSize, m_imageSize);
      }
      const bool ok = m_outImageOut.write();
      std::cout << "[write] " << (ok ? "ok" : "failed") << " cycle=" << m_cycle << std::endl;
    }
    return RTC::RTC_OK;
  }

 private:
  std::string poll() {
    // The guard of the system's components: nil, inactive, or any exception.
    try {
      if (CORBA::is_nil(m_EchoMailboxCons._ptr())) return "[nil]m_EchoMailboxCons is not assigned";
      if (m_EchoMailboxCons->_non_existent()) return "[inactive]m_EchoMailboxCons is inactive";
      if (m_EchoMailboxCons->usSetEcho(m_cycle, "echo") != 0) return "[refused]";
      return "[ok]";
    } catch (...) {
      return "[error]Unknown exception";
    }
  }

  RTC::CorbaPort m_port;
  RTC::CorbaConsumer<EchoServ::EchoMailbox> m_EchoMailboxCons;
  RTC::CameraImage m_outImage;
  RTC::OutPort<RTC::CameraImage> m_outImageOut;
  unsigned long m_cycle = 0;
  unsigned long m_imageEvery = 0;
  unsigned short m_imageSize = 2048;
};

const char* const kProfile[] = {"implementation_id",
                                "EchoConsumer",
                                "type_name",
                                "EchoConsumer",
                                "max_instance",
                                "1",
                                "conf.default.image_every",
                                "0",
                                ""};

void registerEcho(RTC::Manager* manager) { fv::registerComponent<EchoConsumer>(manager, kProfile); }

}  // namespace

int main(int argc, char** argv) {
  return fv::runComponentProgram(argc, argv, registerEcho, "EchoConsumer");
}
