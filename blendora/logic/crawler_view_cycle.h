// One execution cycle of the crawler-view component: poll one event (the crawler-select
// notice, then the synthesis mailbox, the live refresh, then the slide mailbox), look
// the event up in the transition table against "Matrix Mode", change the mode and run
// one action: forward select, synthesize, forward slide or report failure.
//
// Every request ends with exactly one notice to the client. A request that fails inside
// the component (a forward not sent or refused, a stored key 0, a stored set missing or
// broken after the crawler-select success notice, a live request with no usable live
// set, no crawler-select notice within the wait limit) posts the failure notice of the
// request (1, 2 select; 3, 2 slide; 1, 1 live) and returns to the mode the request came
// from, so the next request is served; the cycle still reports the failure, except for
// the key 0, which is the client's mistake and no failure of the component.
//
// The live refresh belongs to the component's own cycle: each cycle in the live view
// without a synthesis request takes the newest live set, if one has arrived, and
// composes it once.
//
// Thread-safety: used by the component's execution thread only, like its ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "blendora/logic/crawler_view_ports.h"
#include "blendora/logic/crawler_view_table.h"
#include "blendora/logic/view_params.h"
#include "blendora/logic/view_synthesis.h"
#include "common/cycle.h"
#include "common/matrix_mode.h"

namespace fv {
namespace blendora {

struct CycleEnvironment {
  // Measures the wait for the crawler-select notice.
  fv::CycleClockSource clock = fv::CycleClock::now;
};

// `ImageSource` of the request being served.
enum RequestSource : uint32_t {
  kRequestLive = 0,
  kRequestSelect = 1,
  kRequestSlide = 2,
};

class CrawlerViewCycle {
 public:
  CrawlerViewCycle(CrawlerViewPorts& ports, const ViewParams& params,
                   CycleEnvironment environment = CycleEnvironment());

  // The component's reset: mode 0 without its line, event and action none, the
  // request values, `ImageSource` and the view position back to their reset values, the
  // three mailboxes emptied and every input port drained. The camera slots are kept.
  void reset();

  // One cycle. False when the action run in it failed (the component returns
  // RTC_ERROR); a cycle with no event or a dropped event succeeds.
  bool execute();

  uint16_t mode() const { return m_mode.get(); }
  uint32_t imageSource() const { return m_imageSource; }
  const ViewSynthesis& synthesis() const { return m_synthesis; }

  // Puts the cycle in `mode` without running anything, so a test can send one event to
  // one mode. A waiting mode waits from now and returns to mode 0 when it fails.
  void enterModeForTest(uint16_t mode);

 private:
  std::optional<ViewEvent> pollEvent();
  std::optional<ViewEvent> pollRovantaNotice();
  std::optional<ViewEvent> pollSynthesisRequest();
  std::optional<ViewEvent> pollSlideRequest();
  bool waitedTooLong();
  bool runAction(uint16_t action, ViewEvent event);
  bool forwardSelect();
  bool forwardSlide();
  bool synthesize(ViewEvent event);
  bool reportFailure();
  void postNotice(uint32_t param1, uint32_t param2);
  void postFailureNotice();
  // The failure notice of the running request and back to the mode it came from;
  // false for the cycle.
  bool failRequest();
  void startWaiting();

  CrawlerViewPorts& m_ports;
  const ViewParams& m_params;
  ViewSynthesis m_synthesis;
  fv::MatrixMode m_mode;
  uint16_t m_event;
  uint16_t m_action;
  uint32_t m_lastRovantaNotice;
  SynthesisRequest m_synthesisRequest;
  uint32_t m_slideValue;
  uint32_t m_imageSource;
  // Where a request goes back to when it fails, and since when a forwarded one waits.
  uint16_t m_requestFromMode;
  fv::DeadlineWait m_rovantaWait;
};

}  // namespace blendora
}  // namespace fv
