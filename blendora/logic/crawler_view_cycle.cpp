/*
 * Runs the crawler-view state machine, one step per execute(): at most one event is polled, the
 * transition table is consulted for it and the current mode, the mode changes and the action runs.
 * A stored image takes two steps, since the select or slide is first forwarded to the
 * crawler-select component and the view is composed only when its notice arrives. m_imageSource
 * remembers which kind of request is being served and decides both where images come from and
 * which notice answers the client. m_requestFromMode holds the mode a failed request returns to.
 */
#include "blendora/logic/crawler_view_cycle.h"

#include <chrono>
#include <ostream>

#include "common/log.h"
#include "common/mailbox.h"

namespace fv {
namespace blendora {

namespace {

// In these two modes a forwarded request is outstanding: only the crawler-select notice is polled,
// and the wait limit applies.
bool waiting(uint16_t mode) { return mode == kModeWaitSelect || mode == kModeWaitSlide; }

}  // namespace

CrawlerViewCycle::CrawlerViewCycle(CrawlerViewPorts& ports, const ViewParams& params,
                                   CycleEnvironment environment)
    : m_ports(ports),
      m_params(params),
      m_synthesis(ports, params),
      m_event(fv::kNoCell),
      m_action(fv::kNoCell),
      m_lastRovantaNotice(fv::kNoticeEmpty),
      m_slideValue(0),
      m_imageSource(kRequestLive),
      m_requestFromMode(kModeIdle),
      m_rovantaWait(std::move(environment.clock)) {}

// The wait timer is left alone because it is consulted only in the waiting modes, and startWaiting
// restarts it.
void CrawlerViewCycle::reset() {
  m_event = fv::kNoCell;
  m_action = fv::kNoCell;
  m_mode.reset();
  m_synthesisRequest = SynthesisRequest();
  m_slideValue = 0;
  m_synthesis.resetPosition();
  m_imageSource = kRequestLive;
  m_lastRovantaNotice = fv::kNoticeEmpty;
  m_requestFromMode = kModeIdle;
  m_ports.resetMailboxes();
  m_ports.discardInputs(ImageSource::kLive);
  m_ports.discardInputs(ImageSource::kStored);
}

// Fills in what a real forwarded request would have left behind, so a timeout or notice after it
// behaves alike: for kModeWaitSlide the source is the slide and failure leads back to
// kModeStoredShown.
void CrawlerViewCycle::enterModeForTest(uint16_t mode) {
  m_mode.set(mode);
  m_requestFromMode = mode == kModeWaitSlide ? kModeStoredShown : kModeIdle;
  if (mode == kModeWaitSlide) m_imageSource = kRequestSlide;
  if (mode == kModeWaitSelect) m_imageSource = kRequestSelect;
  m_rovantaWait.restart();
}

bool CrawlerViewCycle::execute() {
  const std::optional<ViewEvent> event = pollEvent();
  if (!event) {
    if (waiting(m_mode.get()) && waitedTooLong()) return failRequest();
    return true;
  }
  m_event = *event;
  const uint16_t from = m_mode.get();
  const fv::CycleCell cell = lookUpCell(*event, from);
  m_action = cell.action;
  // The mode changes before the action runs, so that failRequest or synthesize can still replace
  // it with the mode the outcome calls for.
  if (cell.changesMode(from)) m_mode.set(cell.next_mode);
  // The event has already left its mailbox, so a dropped request is gone and gets no notice.
  if (cell.dropped()) return true;
  // Uses the mode from before the transition; m_mode may already hold the new one.
  if (cell.action == kActionForwardSelect) m_requestFromMode = from;
  return runAction(cell.action, *event);
}

// The order is a priority. A notice comes first because it ends the outstanding request, and a new
// synthesis request goes before the live refresh so that it can interrupt live view. In live view
// each remaining pass is a refresh, so a slide request stays in its mailbox until the mode
// changes.
std::optional<ViewEvent> CrawlerViewCycle::pollEvent() {
  if (std::optional<ViewEvent> event = pollRovantaNotice()) return event;
  // Requests wait in their mailboxes while a forwarded one is outstanding.
  if (waiting(m_mode.get())) return std::nullopt;
  if (std::optional<ViewEvent> event = pollSynthesisRequest()) return event;
  if (m_mode.get() == kModeLiveView) return kEventLiveRefresh;
  return pollSlideRequest();
}

// 0 and 2 mean success, 1 and 3 failure; anything above 3, such as the empty value 4294967295,
// means no notice. A failed call looks the same as no notice, and while waiting the time limit
// covers it.
std::optional<ViewEvent> CrawlerViewCycle::pollRovantaNotice() {
  uint32_t param1 = 0, param2 = 0;
  if (!m_ports.getCrawlerSelNotice(param1, param2) || param1 > 3) return std::nullopt;
  log() << "[debug]GetCrawlerSelNotice(),Param1 = " << param1 << ",Param2 = " << param2
        << std::endl;
  // Without emptying the peer's mailbox, the next cycle would read the same notice again as a new
  // event.
  m_ports.setCrawlerSelNotice(fv::kNoticeEmpty, fv::kNoticeEmpty);  // its result does not matter
  m_lastRovantaNotice = param1;
  return param1 == 0 || param1 == 2 ? kEventSelectDone : kEventSelectFailed;
}

std::optional<ViewEvent> CrawlerViewCycle::pollSynthesisRequest() {
  const SynthesisRequest r = m_ports.takeSynthesisRequest();
  if (r.source != 1 && r.source != 2) return std::nullopt;
  log() << "[debug]GetCrawlerViewReqSynthesis(),Param1 = " << r.source << ",Param2 = " << r.key
        << std::endl;
  m_synthesisRequest = r;
  // Source 2 with key 7, for example, becomes kRequestSelect and kEventStoredRequest; the key is
  // used later, in forwardSelect.
  m_imageSource = r.source == 1 ? kRequestLive : kRequestSelect;
  return r.source == 1 ? kEventLiveRequest : kEventStoredRequest;
}

std::optional<ViewEvent> CrawlerViewCycle::pollSlideRequest() {
  const uint32_t v = m_ports.takeSlideRequest();
  if (v == 0) return std::nullopt;
  log() << "[debug]GetCrawlerViewReqSlide(),Param1 = " << v << std::endl;
  m_slideValue = v;
  m_imageSource = kRequestSlide;
  return kEventSlideRequest;
}

bool CrawlerViewCycle::waitedTooLong() {
  // The limit is the setting at the time of the check, so a changed setting counts at once.
  if (m_rovantaWait.elapsed() <= std::chrono::milliseconds(m_params.rovanta_wait_ms)) {
    return false;
  }
  log() << "[error]CrawlerSelNotice not received within " << m_params.rovanta_wait_ms << " ms"
        << std::endl;
  return true;
}

bool CrawlerViewCycle::runAction(uint16_t action, ViewEvent event) {
  switch (action) {
    case kActionForwardSelect:
      return forwardSelect();
    case kActionSynthesize:
      return synthesize(event);
    case kActionForwardSlide:
      // A failed slide returns to the stored view, whatever mode the table has just set.
      m_requestFromMode = kModeStoredShown;
      return forwardSlide();
    case kActionReportFailure:
      return reportFailure();
    default:
      return false;
  }
}

bool CrawlerViewCycle::forwardSelect() {
  const uint32_t key = m_synthesisRequest.key;
  // The synthesis mailbox checks only the source, so a key of 0 can arrive here. The client gets
  // notice 1, 2 and the mode goes back, but failRequest's false is ignored so the component keeps
  // running.
  if (key == 0) {
    log() << "[warining]DB Image Select Prameter Error = " << key << std::endl;
    failRequest();
    return true;
  }
  // Starts as a refusal, so only an explicit 0 from the peer counts as accepted.
  uint16_t result = 1;
  if (!m_ports.setCrawlerSelReqImageSelect(key, result)) return failRequest();
  log() << (result == 0 ? "[debug]" : "[error]") << "usSetCrawlerSelReqImageSelect = " << result
        << ",param1 = " << key << std::endl;
  if (result != 0) return failRequest();
  startWaiting();
  return true;
}

bool CrawlerViewCycle::forwardSlide() {
  uint16_t result = 1;
  if (!m_ports.setCrawlerSelReqSlide(m_slideValue, result)) return failRequest();
  log() << (result == 0 ? "[debug]" : "[error]") << "usSetCrawlerSelReqSlide = " << result
        << ",param1 = " << m_slideValue << std::endl;
  if (result != 0) return failRequest();
  startWaiting();
  return true;
}

void CrawlerViewCycle::startWaiting() {
  // The crawler-select component writes the shot before its notice: whatever is unread
  // now belongs to an earlier request.
  m_ports.discardInputs(ImageSource::kStored);
  // Waiting time starts after the peer has accepted, so the duration of the remote call is not
  // counted.
  m_rovantaWait.restart();
}

bool CrawlerViewCycle::synthesize(ViewEvent event) {
  if (m_imageSource == kRequestSelect || m_imageSource == kRequestSlide) {
    const TakeResult taken = m_synthesis.TakeImageSet(ImageSource::kStored);
    writeTakeLine(taken);
    if (taken.code != ViewSynthesis::kTaken) return failRequest();
  } else if (m_imageSource == kRequestLive) {
    const TakeResult result = m_synthesis.TakeImageSet(ImageSource::kLive);
    writeTakeLine(result);
    const uint16_t taken = result.code;
    // No new images is normal between live frames: the cycle succeeds and composes nothing.
    if (taken == ViewSynthesis::kNoNewSet && event == kEventLiveRefresh) return true;
    if (taken != ViewSynthesis::kTaken) {
      // A refresh has no client waiting; a live request does.
      if (event == kEventLiveRequest) postFailureNotice();
      return false;
    }
  } else {
    return false;
  }
  // Composition comes before the mode change and the notice, so success is announced only for a
  // finished view.
  m_synthesis.ComposeView();
  switch (m_imageSource) {
    case kRequestSelect:
      m_mode.set(kModeStoredShown);
      postNotice(0, 2);
      break;
    case kRequestSlide:
      m_mode.set(kModeStoredShown);
      postNotice(2, 2);
      break;
    default:
      // A refresh reaches this branch too, but posts nothing, as no client asked for it.
      if (event == kEventLiveRequest) {
        m_mode.set(kModeLiveView);
        postNotice(0, 1);
      }
      break;
  }
  return true;
}

// Unlike failRequest, this returns true and leaves the mode set by the table, so the component
// stays active.
bool CrawlerViewCycle::reportFailure() {
  postFailureNotice();
  return true;
}

void CrawlerViewCycle::postNotice(uint32_t param1, uint32_t param2) {
  m_ports.setNotice(param1, param2);
  log() << "[debug]usSetCrawlerViewNotice(),param1 = " << param1 << ",param2 = " << param2
        << std::endl;
}

// Each failure code is the matching success code plus one: select 0 becomes 1, slide 2 becomes 3,
// live 0 becomes 1. The second value is 1 for live and 2 for stored images.
void CrawlerViewCycle::postFailureNotice() {
  switch (m_imageSource) {
    case kRequestSelect:
      postNotice(1, 2);
      break;
    case kRequestSlide:
      postNotice(3, 2);
      break;
    default:
      postNotice(1, 1);
      break;
  }
}

// Always returns false, so callers can return it directly as the cycle's error. A slide that times
// out, for example, posts 3, 2 and goes back to kModeStoredShown.
bool CrawlerViewCycle::failRequest() {
  postFailureNotice();
  if (m_mode.get() != m_requestFromMode) m_mode.set(m_requestFromMode);
  return false;
}

}  // namespace blendora
}  // namespace fv
