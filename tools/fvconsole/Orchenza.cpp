#include "Orchenza.h"

#include <string>
#include <utility>

#include "common/component_frame.h"
#include "common/component_profile.h"
#include "common/log.h"
#include "common/mailbox.h"
#include "contract/regento_contract.h"

namespace fv {
namespace tools {

namespace {

const fv::ProfileHead kProfileHead{
    "Orchenza", "Operator console: sets the console keys, shows Regento's status and the views",
    "1.0", "Console"};

// Serves the status board as its output function and is also called directly below, so both kinds
// of line end up in the same log, each flushed by std::endl.
void printLine(const std::string& line) { fv::log() << line << std::endl; }

}  // namespace

const char* const* orchenzaProfile() {
  // The function-local static is built on the first call and lives until the program ends, so the
  // object behind the returned pointer outlives the call.
  static const fv::ComponentProfile profile(kProfileHead,
                                            {{"conf.default.map_kind", "0"},
                                             {"conf.__widget__.map_kind", "radio"},
                                             {"conf.__constraints__.map_kind", "(0,1)"}});
  return profile.data();
}

Orchenza::Orchenza(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_board(printLine),
      m_inMapImageDataIn("inMapImageData", m_inMapImageData),
      m_inMapImageStartGpsDataIn("inMapImageStartGpsData", m_inMapImageStartGpsData),
      m_inMapImageEndGpsDataIn("inMapImageEndGpsData", m_inMapImageEndGpsData),
      m_inCrawlerViewImageIn("inCrawlerViewImage", m_inCrawlerViewImage),
      m_inCrawlerGpsDataIn("inCrawlerGpsData", m_inCrawlerGpsData),
      m_OrchenzaGuiDBReqServPort(fv::contract::kOrchenzaGuiDBReqServ),
      m_OrchenzaMgrStsServPort(fv::contract::kOrchenzaMgrStsServ),
      m_GuiReqDBRegistKey(m_keys),
      m_GuiReqSynthesisPlanListDelKey(m_keys),
      m_GuiReqTileGenerationKey(m_keys),
      m_GuiReqDisplayUpdateKey(m_keys),
      m_GuiReqArrowKey(m_keys),
      m_GuiReqZoomKey(m_keys),
      m_GuiReqMapChangeKey(m_keys) {}

Orchenza::~Orchenza() = default;

void Orchenza::setRegentoActiveProbe(ActiveProbe probe) {
  std::lock_guard<std::mutex> lock(m_probeMutex);
  m_activeProbe = std::move(probe);
}

RTC::ReturnCode_t Orchenza::onInitialize() {
  addInPort("inMapImageData", m_inMapImageDataIn);
  addInPort("inMapImageStartGpsData", m_inMapImageStartGpsDataIn);
  addInPort("inMapImageEndGpsData", m_inMapImageEndGpsDataIn);
  addInPort("inCrawlerViewImage", m_inCrawlerViewImageIn);
  addInPort("inCrawlerGpsData", m_inCrawlerGpsDataIn);

  RTC::CorbaPort& keys = m_OrchenzaGuiDBReqServPort;
  contract::provide(keys, contract::kGuiReqDBRegistKey, m_GuiReqDBRegistKey);
  contract::provide(keys, contract::kGuiReqSynthesisPlanListDelKey,
                    m_GuiReqSynthesisPlanListDelKey);
  contract::provide(keys, contract::kGuiReqTileGenerationKey, m_GuiReqTileGenerationKey);
  contract::provide(keys, contract::kGuiReqDisplayUpdateKey, m_GuiReqDisplayUpdateKey);
  contract::provide(keys, contract::kGuiReqArrowKey, m_GuiReqArrowKey);
  contract::provide(keys, contract::kGuiReqZoomKey, m_GuiReqZoomKey);
  contract::provide(keys, contract::kGuiReqMapChangeKey, m_GuiReqMapChangeKey);
  contract::consume(m_OrchenzaMgrStsServPort, contract::kOrchenzaMgrSts, m_OrchenzaMgrStsCons);
  contract::consume(m_OrchenzaMgrStsServPort, contract::kOrchenzaMgrCompNotice,
                    m_OrchenzaMgrCompNoticeCons);
  addPort(m_OrchenzaGuiDBReqServPort);
  addPort(m_OrchenzaMgrStsServPort);

  bindParameter("map_kind", m_mapKind, "0");
  m_keys.setMapChange(PairKey{0, m_mapKind});
  return RTC::RTC_OK;
}

// The console is no component of the system's own: an unjoined or absent Regento is
// said once, when it changes, rather than with a guard line every cycle.
StatusPoll Orchenza::pollStatus() {
  StatusPoll poll;
  if (CORBA::is_nil(m_OrchenzaMgrStsCons._ptr())) {
    poll.why = "its status mailbox is not joined yet";
    return poll;
  }
  try {
    CORBA::ULong mode = 0;
    m_OrchenzaMgrStsCons->GetOrchenzaMgrSts(mode);
    poll.mode = mode;
    poll.reached = true;
  } catch (const CORBA::Exception& e) {
    poll.why = std::string("GetOrchenzaMgrSts() raised ") + e._name();
    return poll;
  }
  if (poll.mode == 0) {
    ActiveProbe probe;
    {
      std::lock_guard<std::mutex> lock(m_probeMutex);
      probe = m_activeProbe;
    }
    const std::optional<bool> active = probe ? probe() : std::nullopt;
    poll.stopped = active && !*active;
  }
  if (CORBA::is_nil(m_OrchenzaMgrCompNoticeCons._ptr())) return poll;
  try {
    CORBA::ULong code = fv::kNoticeEmpty, detail = fv::kNoticeEmpty;
    m_OrchenzaMgrCompNoticeCons->GetOrchenzaMgrCompNotice(code, detail);
    if (code == fv::kNoticeEmpty) return poll;
    // Emptied at once: a posting is then seen once, and two equal postings in a row
    // are told apart.
    m_OrchenzaMgrCompNoticeCons->usSetOrchenzaMgrCompNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);
    poll.has_completion = true;
    poll.code = code;
    poll.detail = detail;
  } catch (const CORBA::Exception& e) {
    fv::log() << "[error]OrchenzaMgrCompNotice raised " << e._name() << std::endl;
  }
  return poll;
}

bool Orchenza::takeImage(RTC::InPort<RTC::CameraImage>& port, RTC::CameraImage& value,
                         ViewKind kind) {
  const char* what = kind == ViewKind::kMap ? "map image" : "crawler view";
  bool any = false;
  while (port.isNew()) {
    port.read();
    std::string why;
    if (m_views.keepImage(kind, value.width, value.height, value.pixels.get_buffer(),
                          value.pixels.length(), why)) {
      any = true;
    } else {
      fv::log() << "[error]" << what << " not kept: " << why << std::endl;
    }
  }
  return any;
}

// Keeps only the newest of the waiting positions, as each one overwrites the last. With nothing
// waiting, taken is left untouched and the result is false.
bool Orchenza::takePosition(RTC::InPort<RTC::GPSData>& port, RTC::GPSData& value, Position& taken) {
  bool any = false;
  while (port.isNew()) {
    port.read();
    taken = Position{value.latitude, value.longitude};
    any = true;
  }
  return any;
}

RTC::ReturnCode_t Orchenza::onExecute(RTC::UniqueId) {
  // The views first: a view always arrives before the completion that announces it, and
  // a command waiting for that completion (a save) must find the view already kept.
  bool map = takeImage(m_inMapImageDataIn, m_inMapImageData, ViewKind::kMap);
  Position p;
  if (takePosition(m_inMapImageStartGpsDataIn, m_inMapImageStartGpsData, p)) {
    m_views.keepMapStart(p);
    map = true;
  }
  if (takePosition(m_inMapImageEndGpsDataIn, m_inMapImageEndGpsData, p)) {
    m_views.keepMapEnd(p);
    map = true;
  }
  const ConsoleClock::time_point now = ConsoleClock::now();
  // One line a view, and only when what it says changes (console_views.h).
  const auto say = [](const std::optional<std::string>& line) {
    if (line) printLine(*line);
  };
  if (map) {
    m_views.announce(ViewKind::kMap);
    say(m_lines.arrived(ViewKind::kMap, m_views, now));
  }
  bool crawler = takeImage(m_inCrawlerViewImageIn, m_inCrawlerViewImage, ViewKind::kCrawler);
  if (takePosition(m_inCrawlerGpsDataIn, m_inCrawlerGpsData, p)) {
    m_views.keepCrawlerPosition(p);
    crawler = true;
  }
  if (crawler) {
    m_views.announce(ViewKind::kCrawler);
    say(m_lines.arrived(ViewKind::kCrawler, m_views, now));
  }
  say(m_lines.due(now));
  m_board.polled(pollStatus(), ConsoleClock::now());
  return RTC::RTC_OK;
}

}  // namespace tools
}  // namespace fv

// C linkage keeps the symbol name unmangled, so that a module loader can find the function by its
// plain name.
extern "C" void OrchenzaInit(RTC::Manager* manager) {
  fv::registerComponent<fv::tools::Orchenza>(manager, fv::tools::orchenzaProfile());
}
