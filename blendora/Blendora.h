// Blendora: the crawler-view component, wired to the middleware.
//
// The decisions (event polling, the transition table, the actions) and the view
// synthesis live in blendora/logic; this class owns the seven data ports, the three
// mailbox servants and the three guarded consumers of the crawler-select component
// (wired from one table), and gives the cycle its narrow view of them.
//
// Thread-safety: the callbacks and every CrawlerViewPorts member run on the execution
// thread; the servants are also called on the ORB's dispatch threads and guard their own
// values; the in-ports take writes from any thread.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>

#include "Rovanta.hh"
#include "blendora/CrawlerViewSVC_impl.h"
#include "blendora/logic/crawler_view_cycle.h"
#include "blendora/logic/crawler_view_ports.h"
#include "blendora/logic/view_params.h"
#include "common/consumer_wiring.h"
#include "common/standard_error_log.h"

namespace fv {
namespace blendora {

class Blendora : public RTC::DataFlowComponentBase, public CrawlerViewPorts {
 public:
  explicit Blendora(RTC::Manager* manager);
  ~Blendora() override;

  // onFinalize, onActivated and onAborting keep the middleware's defaults: they return
  // RTC_OK and do nothing else.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // CrawlerViewPorts
  bool getCrawlerSelNotice(uint32_t& param1, uint32_t& param2) override;
  bool setCrawlerSelNotice(uint32_t param1, uint32_t param2) override;
  bool setCrawlerSelReqImageSelect(uint32_t key, uint16_t& result) override;
  bool setCrawlerSelReqSlide(uint32_t direction, uint16_t& result) override;
  SynthesisRequest takeSynthesisRequest() override;
  uint32_t takeSlideRequest() override;
  void setNotice(uint32_t param1, uint32_t param2) override;
  void resetMailboxes() override;
  bool imageSetIsNew(ImageSource source) override;
  bool readImageSet(ImageSource source, CameraSetView& set) override;
  bool positionIsNew(ImageSource source) override;
  GpsFix readPosition(ImageSource source) override;
  void discardInputs(ImageSource source) override;
  uint8_t* viewCanvas() override;
  void writeView() override;
  void writePosition(const GpsFix& position) override;

  // For in-process tests: the servants, ports and consumers as peers see them.
  CrawlerViewReqSynthesisSVC_impl& synthesisServant() { return m_CrawlerViewReqSynthesis; }
  CrawlerViewReqSlideSVC_impl& slideServant() { return m_CrawlerViewReqSlide; }
  CrawlerViewNoticeSVC_impl& noticeServant() { return m_CrawlerViewNotice; }
  RTC::InPort<RTC::MultiCameraImages>& imageSetPort(ImageSource source) {
    return source == ImageSource::kLive ? m_inCrawlerMultiCameraImageRTIn
                                        : m_inCrawlerMultiCameraImageDBIn;
  }
  RTC::InPort<RTC::GPSData>& positionPort(ImageSource source) {
    return source == ImageSource::kLive ? m_inCrawlerGpsDataRTIn : m_inCrawlerGpsDataDBIn;
  }
  RTC::OutPort<RTC::CameraImage>& viewPort() { return m_outCrawlerViewImageOut; }
  RTC::OutPort<RTC::GPSData>& viewPositionPort() { return m_outCrawlerGpsDataOut; }
  RTC::CorbaConsumer<CrawlerSelectReqServ::CrawlerSelReqImageSelect>& selectConsumer() {
    return m_CrawlerSelReqImageSelectCons;
  }
  RTC::CorbaConsumer<CrawlerSelectReqServ::CrawlerSelReqSlide>& slideConsumer() {
    return m_CrawlerSelReqSlideCons;
  }
  RTC::CorbaConsumer<CrawlerSelectStsServ::CrawlerSelNotice>& selNoticeConsumer() {
    return m_CrawlerSelNoticeCons;
  }
  const CrawlerViewCycle& cycle() const { return *m_cycle; }
  const ViewParams& params() const { return m_params; }

 private:
  RTC::MultiCameraImages m_inCrawlerMultiCameraImageDB;
  RTC::InPort<RTC::MultiCameraImages> m_inCrawlerMultiCameraImageDBIn;
  RTC::GPSData m_inCrawlerGpsDataDB;
  RTC::InPort<RTC::GPSData> m_inCrawlerGpsDataDBIn;
  RTC::MultiCameraImages m_inCrawlerMultiCameraImageRT;
  RTC::InPort<RTC::MultiCameraImages> m_inCrawlerMultiCameraImageRTIn;
  RTC::GPSData m_inCrawlerGpsDataRT;
  RTC::InPort<RTC::GPSData> m_inCrawlerGpsDataRTIn;
  RTC::CameraImage m_outCrawlerViewImage;
  RTC::OutPort<RTC::CameraImage> m_outCrawlerViewImageOut;
  // Added as the other programs expect; nothing is written to it: a viewer takes the
  // composed view, and whoever needs the raw images reads the ports they come from.
  RTC::MultiCameraImages m_outCrawlerMultiCameraImage;
  RTC::OutPort<RTC::MultiCameraImages> m_outCrawlerMultiCameraImageOut;
  RTC::GPSData m_outCrawlerGpsData;
  RTC::OutPort<RTC::GPSData> m_outCrawlerGpsDataOut;

  RTC::CorbaPort m_CrawlerViewReqServPort;
  RTC::CorbaPort m_CrawlerViewStsServPort;
  RTC::CorbaPort m_CrawlerSelectReqServPort;
  RTC::CorbaPort m_CrawlerSelectStsServPort;

  CrawlerViewReqSynthesisSVC_impl m_CrawlerViewReqSynthesis;
  CrawlerViewReqSlideSVC_impl m_CrawlerViewReqSlide;
  CrawlerViewNoticeSVC_impl m_CrawlerViewNotice;

  RTC::CorbaConsumer<CrawlerSelectReqServ::CrawlerSelReqImageSelect> m_CrawlerSelReqImageSelectCons;
  RTC::CorbaConsumer<CrawlerSelectReqServ::CrawlerSelReqSlide> m_CrawlerSelReqSlideCons;
  RTC::CorbaConsumer<CrawlerSelectStsServ::CrawlerSelNotice> m_CrawlerSelNoticeCons;
  fv::ConsumerWiring m_wiring;  // after the ports and consumers it points to

  ViewParams m_params;
  std::unique_ptr<CrawlerViewCycle> m_cycle;
  // OpenCV's warnings go to the log while the component lives.
  std::unique_ptr<fv::StandardErrorToLog> m_standardErrorToLog;
};

// The component profile as a key/value array ended by an empty key.
const char* const* blendoraProfile();

}  // namespace blendora
}  // namespace fv

extern "C" {
void BlendoraInit(RTC::Manager* manager);
}
