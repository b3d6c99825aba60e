// Regento: the orchestration manager, wired to the middleware.
//
// The decisions (console checks, notice readers, the transition table, the actions)
// live in regento/logic; this class owns the twelve service ports, the two status
// servants and the twenty-six guarded consumers, and gives the cycle its narrow view of
// them.
//
// Thread-safety: the callbacks and every ManagerPorts member run on the execution
// thread; the servants are also called on the ORB's dispatch threads and guard their
// own values.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include <chrono>
#include <memory>
#include <string>

#include "AdditinalDataDBControl.hh"
#include "Blendora.hh"
#include "MapDataDBControl.hh"
#include "OrchenzaGui.hh"
#include "Parqueta.hh"
#include "Vistrel.hh"
#include "common/consumer_wiring.h"
#include "regento/OrchenzaMgrStsSVC_impl.h"
#include "regento/logic/manager_cycle.h"
#include "regento/logic/manager_ports.h"

namespace fv {
namespace regento {

class Regento : public RTC::DataFlowComponentBase, public ManagerPorts {
 public:
  explicit Regento(RTC::Manager* manager);
  ~Regento() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;

  // ManagerPorts
  bool getNotice(NoticeSource source, uint32_t& status, uint32_t& detail) override;
  bool emptyNotice(NoticeSource source) override;
  bool getDBRegistKey(std::string& text) override;
  bool getTileGenerationKey(TileKey& key) override;
  bool clearTileGenerationKey() override;
  bool getDisplayUpdateKey(DisplayKey& key) override;
  bool clearDisplayUpdateKey() override;
  bool getPlanListDelKey(uint32_t& plan_list_no) override;
  bool clearPlanListDelKey() override;
  bool getArrowKey(PairKey& key) override;
  bool clearArrowKey() override;
  bool getZoomKey(PairKey& key) override;
  bool clearZoomKey() override;
  bool getMapChangeKey(PairKey& key) override;
  bool makeShootingPlanList(uint32_t kind, uint16_t& result) override;
  bool makeSynthesisPlanList(uint32_t kind, uint16_t& result) override;
  bool registAddData(const std::string& text, uint16_t& result) override;
  bool delSynthesisPlanList(uint32_t plan_list_no, uint16_t& result) override;
  bool makeTile(const TileKey& key, uint16_t& result) override;
  bool selectImage(uint32_t map_no, uint16_t& result) override;
  bool scroll(uint32_t direction, uint16_t& result) override;
  bool adjZoom(uint32_t direction, uint16_t& result) override;
  bool adjMapChange(uint32_t map_kind, uint16_t& result) override;
  bool crawlerSynthesis(uint32_t source, uint32_t key, uint16_t& result) override;
  bool crawlerSlide(uint32_t direction, uint16_t& result) override;
  void publishMode(uint32_t mode) override;
  void publishCompletion(uint32_t code, uint32_t detail) override;
  void resetStatus() override;

  // For in-process tests and benchmarks: the servants and the cycle.
  OrchenzaMgrStsSVC_impl& modeServant() { return m_OrchenzaMgrSts; }
  OrchenzaMgrCompNoticeSVC_impl& completionServant() { return m_OrchenzaMgrCompNotice; }
  const ManagerCycle& cycle() const { return *m_cycle; }

  // Every consumer by its interface instance name ("GuiReqArrowKey", "AddDBNotice"),
  // so a test can join it to a fake; nullptr for a name the component does not use.
  RTC::CorbaConsumerBase* consumer(const std::string& interface_name);

 private:
  // One row per consumer: its port, the link it joins and the consumer; the guard's
  // member name follows from the link. The one table serves the registration, the guard
  // lines and the tests' look-up, so each consumer is named once.
  fv::ConsumerWiring consumerWiring();

  // A notice mailbox's get and emptying set.
  template <class T, class Get>
  bool getPair(RTC::CorbaConsumer<T>& consumer, const char* operation, Get get, uint32_t& status,
               uint32_t& detail);
  template <class T, class Set>
  bool emptyPair(RTC::CorbaConsumer<T>& consumer, const char* operation, Set set);
  // A one-value request.
  template <class T, class Set>
  bool sendWord(RTC::CorbaConsumer<T>& consumer, const char* operation, Set set, uint32_t value,
                uint16_t& result);

  RTC::CorbaPort m_OrchenzaMgrStsServPort;
  RTC::CorbaPort m_OrchenzaGuiDBReqServPort;
  RTC::CorbaPort m_AdditionalDBReqServPort;
  RTC::CorbaPort m_AdditionalDBStsServPort;
  RTC::CorbaPort m_TileGenerateReqServPort;
  RTC::CorbaPort m_TileGenerateStsServPort;
  RTC::CorbaPort m_MapDataDBReqServPort;
  RTC::CorbaPort m_MapDataDBStsServPort;
  RTC::CorbaPort m_VistrelReqServPort;
  RTC::CorbaPort m_MapImageStsServPort;
  RTC::CorbaPort m_CrawlerViewReqServPort;
  RTC::CorbaPort m_CrawlerViewStsServPort;

  OrchenzaMgrStsSVC_impl m_OrchenzaMgrSts;
  OrchenzaMgrCompNoticeSVC_impl m_OrchenzaMgrCompNotice;

  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqDBRegistKey> m_GuiReqDBRegistKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqSynthesisPlanListDelKey>
      m_GuiReqSynthesisPlanListDelKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqTileGenerationKey> m_GuiReqTileGenerationKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqDisplayUpdateKey> m_GuiReqDisplayUpdateKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqArrowKey> m_GuiReqArrowKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqZoomKey> m_GuiReqZoomKeyCons;
  RTC::CorbaConsumer<OrchenzaGuiDBReqServ::GuiReqMapChangeKey> m_GuiReqMapChangeKeyCons;

  RTC::CorbaConsumer<AdditionalDBReqServ::AddDBReqRegistAddData> m_AddDBReqRegistAddDataCons;
  RTC::CorbaConsumer<AdditionalDBReqServ::AddDBReqMakeShootingPlanList>
      m_AddDBReqMakeShootingPlanListCons;
  RTC::CorbaConsumer<AdditionalDBReqServ::AddDBReqGetShootingPlanList>
      m_AddDBReqGetShootingPlanListCons;
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice> m_AddDBNoticeCons;

  RTC::CorbaConsumer<TileGenerateReqServ::TileGenerateReqMakeTile> m_TileGenerateReqMakeTileCons;
  RTC::CorbaConsumer<TileGenerateStsServ::TileGenerateNotice> m_TileGenerateNoticeCons;

  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqRegistAddData> m_MapDBReqRegistAddDataCons;
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqMakeSynthesisPlanList>
      m_MapDBReqMakeSynthesisPlanListCons;
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqGetSynthesisPlanList>
      m_MapDBReqGetSynthesisPlanListCons;
  RTC::CorbaConsumer<MapDataDBReqServ::MapDBReqDelSynthesisPlanList>
      m_MapDBReqDelSynthesisPlanListCons;
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice> m_MapDataDBNoticeCons;

  RTC::CorbaConsumer<VistrelReqServ::MapImageReqSelectImage> m_MapImageReqSelectImageCons;
  RTC::CorbaConsumer<VistrelReqServ::MapImageReqScroll> m_MapImageReqScrollCons;
  RTC::CorbaConsumer<VistrelReqServ::MapImageReqAdjZoom> m_MapImageReqAdjZoomCons;
  RTC::CorbaConsumer<VistrelReqServ::MapImageReqAdjMapChange> m_MapImageReqAdjMapChangeCons;
  RTC::CorbaConsumer<MapImageStsServ::MapImageNotice> m_MapImageNoticeCons;

  RTC::CorbaConsumer<CrawlerViewReqServ::CrawlerViewReqSynthesis> m_CrawlerViewReqSynthesisCons;
  RTC::CorbaConsumer<CrawlerViewReqServ::CrawlerViewReqSlide> m_CrawlerViewReqSlideCons;
  RTC::CorbaConsumer<CrawlerViewStsServ::CrawlerViewNotice> m_CrawlerViewNoticeCons;

  fv::ConsumerWiring m_wiring;  // after the ports and consumers it points to
  std::unique_ptr<ManagerCycle> m_cycle;
};

// The wait limits of the cycle from the program's configuration ("regento.*_wait_ms",
// whole milliseconds from 1; a bad value keeps the default with an "[error]" line).
WaitLimits waitLimitsFrom(const coil::Properties& config);

// How long the cycle stays in mode 7 before it runs the start-up again
// ("regento.error_recovery_ms", whole milliseconds, 0 for never; 3000 when the key is
// missing; a bad value keeps 3000 with an "[error]" line).
std::chrono::milliseconds errorRecoveryFrom(const coil::Properties& config);

// The component profile as a key/value array ended by an empty key.
const char* const* regentoProfile();

}  // namespace regento
}  // namespace fv

extern "C" {
void RegentoInit(RTC::Manager* manager);
}
