// Orchenza: the operator console as a component. It provides the seven key mailboxes
// that Regento polls, reads Regento's mode and completion mailboxes every cycle
// (emptying the completion after each read, so that every posting is seen once), and
// takes the map image, its corners, the crawler view and its position on in-ports.
//
// The decisions live in plain classes beside it: the commands (console_commands.h), the
// meanings of modes and codes (completion_codes.h), the print-out and waits
// (console_status.h), the session that runs commands (console_session.h).
//
// Thread-safety: the callbacks run on the execution thread; keys(), board() and views()
// are thread-safe objects that the front end uses from its own thread.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataTypes.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>

#include <functional>
#include <mutex>
#include <optional>

#include "OrchenzaGuiSVC_impl.h"
#include "Regento.hh"
#include "console_keys.h"
#include "console_status.h"
#include "console_views.h"

namespace fv {
namespace tools {

class Orchenza : public RTC::DataFlowComponentBase {
 public:
  explicit Orchenza(RTC::Manager* manager);
  ~Orchenza() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Whether Regento's component is active: true, false, or nothing when that cannot be
  // told. A deactivated Regento still serves its status mailbox, with the mode 0 its reset
  // left, so the probe is asked only while the mode reads 0. Runs on the execution
  // thread; bounded by its own call time-out. Without a probe Regento counts as active.
  using ActiveProbe = std::function<std::optional<bool>()>;
  void setRegentoActiveProbe(ActiveProbe probe);

  KeyMailboxes& keys() { return m_keys; }
  StatusBoard& board() { return m_board; }
  ViewStore& views() { return m_views; }

  // For in-process tests: the consumers and in-ports as peers see them.
  RTC::CorbaConsumer<OrchenzaMgrStsServ::OrchenzaMgrSts>& stsConsumer() {
    return m_OrchenzaMgrStsCons;
  }
  RTC::CorbaConsumer<OrchenzaMgrStsServ::OrchenzaMgrCompNotice>& noticeConsumer() {
    return m_OrchenzaMgrCompNoticeCons;
  }
  RTC::InPort<RTC::CameraImage>& mapImagePort() { return m_inMapImageDataIn; }
  RTC::InPort<RTC::GPSData>& mapStartPort() { return m_inMapImageStartGpsDataIn; }
  RTC::InPort<RTC::GPSData>& mapEndPort() { return m_inMapImageEndGpsDataIn; }
  RTC::InPort<RTC::CameraImage>& crawlerViewPort() { return m_inCrawlerViewImageIn; }
  RTC::InPort<RTC::GPSData>& crawlerPositionPort() { return m_inCrawlerGpsDataIn; }

 private:
  StatusPoll pollStatus();
  bool takeImage(RTC::InPort<RTC::CameraImage>& port, RTC::CameraImage& value, ViewKind kind);
  bool takePosition(RTC::InPort<RTC::GPSData>& port, RTC::GPSData& value, Position& taken);

  KeyMailboxes m_keys;
  StatusBoard m_board;
  ViewStore m_views;
  ViewLines m_lines;
  std::mutex m_probeMutex;
  ActiveProbe m_activeProbe;
  unsigned int m_mapKind = 0;

  RTC::CameraImage m_inMapImageData;
  RTC::InPort<RTC::CameraImage> m_inMapImageDataIn;
  RTC::GPSData m_inMapImageStartGpsData;
  RTC::InPort<RTC::GPSData> m_inMapImageStartGpsDataIn;
  RTC::GPSData m_inMapImageEndGpsData;
  RTC::InPort<RTC::GPSData> m_inMapImageEndGpsDataIn;
  RTC::CameraImage m_inCrawlerViewImage;
  RTC::InPort<RTC::CameraImage> m_inCrawlerViewImageIn;
  RTC::GPSData m_inCrawlerGpsData;
  RTC::InPort<RTC::GPSData> m_inCrawlerGpsDataIn;

  RTC::CorbaPort m_OrchenzaGuiDBReqServPort;
  RTC::CorbaPort m_OrchenzaMgrStsServPort;

  GuiReqDBRegistKeySVC_impl m_GuiReqDBRegistKey;
  GuiReqSynthesisPlanListDelKeySVC_impl m_GuiReqSynthesisPlanListDelKey;
  GuiReqTileGenerationKeySVC_impl m_GuiReqTileGenerationKey;
  GuiReqDisplayUpdateKeySVC_impl m_GuiReqDisplayUpdateKey;
  GuiReqArrowKeySVC_impl m_GuiReqArrowKey;
  GuiReqZoomKeySVC_impl m_GuiReqZoomKey;
  GuiReqMapChangeKeySVC_impl m_GuiReqMapChangeKey;

  RTC::CorbaConsumer<OrchenzaMgrStsServ::OrchenzaMgrSts> m_OrchenzaMgrStsCons;
  RTC::CorbaConsumer<OrchenzaMgrStsServ::OrchenzaMgrCompNotice> m_OrchenzaMgrCompNoticeCons;
};

// The component profile as a key/value array ended by an empty key.
const char* const* orchenzaProfile();

}  // namespace tools
}  // namespace fv

extern "C" {
void OrchenzaInit(RTC::Manager* manager);
}
