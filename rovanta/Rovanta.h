// Rovanta: the crawler-select component, wired to the middleware.
//
// The decisions (event polling, the transition table, the actions, the shot table)
// live in rovanta/logic; this class owns the three data ports, the three mailbox
// servants and the two guarded consumers of the image store (wired from one table),
// and gives the cycle its narrow view of them.
//
// Configuration (not part of the profile; "Rovanta0.conf.default.<name>" in the
// system's configuration): "answer_wait_ms", how long a shooting-time query waits for
// the store's notice before its request fails (default 5000).
//
// Thread-safety: the callbacks and every CrawlerSelectPorts member run on the execution
// thread; the servants are also called on the ORB's dispatch threads and guard their
// own values.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <memory>
#include <string>
#include <vector>

#include "AdditinalDataDBControl.hh"
#include "common/consumer_wiring.h"
#include "common/standard_error_log.h"
#include "common/store_notices.h"
#include "rovanta/CrawlerSelectSVC_impl.h"
#include "rovanta/logic/crawler_select_cycle.h"
#include "rovanta/logic/crawler_select_ports.h"

namespace fv {
namespace rovanta {

class Rovanta : public RTC::DataFlowComponentBase, public CrawlerSelectPorts {
 public:
  explicit Rovanta(RTC::Manager* manager);
  ~Rovanta() override;

  // onFinalize, onActivated and onAborting keep the middleware's defaults: they return
  // RTC_OK and do nothing else.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // CrawlerSelectPorts
  bool getAddDBNotice(uint32_t& status, uint32_t& detail) override {
    return fv::getAddDBNotice(m_wiring, m_AddDBNoticeCons, status, detail);
  }
  bool setAddDBNotice(uint32_t status, uint32_t detail) override {
    return fv::setAddDBNotice(m_wiring, m_AddDBNoticeCons, status, detail);
  }
  bool shootingTimeDateGet(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                           uint16_t& result) override;
  uint32_t takeSelectRequest() override;
  uint32_t takeSlideRequest() override;
  void postNotice(uint32_t p1, uint32_t p2) override;
  void resetMailboxes() override;
  bool answerIsNew() override;
  std::vector<std::string> readAnswer() override;
  void discardAnswer() override;
  bool writeImageSet(const ShotImages& images) override;
  bool writePosition(double latitude, double longitude) override;

  // For in-process tests: the servants, ports and consumers as peers see them.
  CrawlerSelReqImageSelectSVC_impl& selectServant() { return m_CrawlerSelReqImageSelect; }
  CrawlerSelReqSlideSVC_impl& slideServant() { return m_CrawlerSelReqSlide; }
  CrawlerSelNoticeSVC_impl& noticeServant() { return m_CrawlerSelNotice; }
  RTC::InPort<RTC::TimedStringSeq>& additionalDataPort() { return m_inAdditinalDataIn; }
  RTC::OutPort<RTC::MultiCameraImages>& imageSetPort() { return m_outCrawlerMultiCameraImageDBOut; }
  RTC::OutPort<RTC::GPSData>& positionPort() { return m_outCrawlerGpsDataDBOut; }
  RTC::CorbaConsumer<AdditionalDBReqServ::ShootingTimeDateGet>& shootingTimeDateGetConsumer() {
    return m_ShootingTimeDateGetCons;
  }
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice>& addDBNoticeConsumer() {
    return m_AddDBNoticeCons;
  }
  const CrawlerSelectCycle& cycle() const { return *m_cycle; }
  const CrawlerSelectSettings& settings() const { return m_settings; }

 private:
  RTC::TimedStringSeq m_inAdditinalData;
  RTC::InPort<RTC::TimedStringSeq> m_inAdditinalDataIn;
  RTC::MultiCameraImages m_outCrawlerMultiCameraImageDB;
  RTC::OutPort<RTC::MultiCameraImages> m_outCrawlerMultiCameraImageDBOut;
  RTC::GPSData m_outCrawlerGpsDataDB;
  RTC::OutPort<RTC::GPSData> m_outCrawlerGpsDataDBOut;

  RTC::CorbaPort m_CrawlerSelectReqServPort;
  RTC::CorbaPort m_CrawlerSelectStsServPort;
  RTC::CorbaPort m_AdditionalDBReqServPort;
  RTC::CorbaPort m_AdditionalDBStsServPort;

  CrawlerSelReqImageSelectSVC_impl m_CrawlerSelReqImageSelect;
  CrawlerSelReqSlideSVC_impl m_CrawlerSelReqSlide;
  CrawlerSelNoticeSVC_impl m_CrawlerSelNotice;

  RTC::CorbaConsumer<AdditionalDBReqServ::ShootingTimeDateGet> m_ShootingTimeDateGetCons;
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice> m_AddDBNoticeCons;
  fv::ConsumerWiring m_wiring;  // after the ports and consumers it points to

  CrawlerSelectSettings m_settings;
  std::unique_ptr<CrawlerSelectCycle> m_cycle;
  // OpenCV's warnings go to the log while the component lives.
  std::unique_ptr<fv::StandardErrorToLog> m_standardErrorToLog;
};

// The component profile as a key/value array ended by an empty key.
const char* const* rovantaProfile();

}  // namespace rovanta
}  // namespace fv

extern "C" {
void RovantaInit(RTC::Manager* manager);
}
