/*
 * Ties one end of a connection, a consumer or an out-port, to the reference found for its path. A
 * reference travels in two steps: offer stores it, and applyPending later hands it to the end
 * through the subclass's apply and installs omniORB exception handlers on it. A failed call comes
 * back through those handlers to markSuspect, which sets a flag and runs a hook. A global list
 * tells the handlers which links still exist.
 */
#include <rtm/CorbaConsumer.h>
#include <rtm/Link.h>
#include <rtm/PortBase.h>

#include <algorithm>
#include <vector>

namespace rtm {
namespace {

// The links alive: a handler's cookie is used only while its link is here, since a
// reference (and its handlers) may outlive the link that installed them.
std::mutex g_linksMutex;
std::vector<Link*> g_links;

// markSuspect and its hook run with g_linksMutex held, so a suspect hook must not create or
// destroy a Link: both take this mutex and would deadlock.
void markLink(void* cookie) {
  std::lock_guard<std::mutex> lock(g_linksMutex);
  const auto it = std::find(g_links.begin(), g_links.end(), static_cast<Link*>(cookie));
  if (it != g_links.end()) (*it)->markSuspect();
}

// Returning true makes omniORB repeat the call, false passes the exception to the caller. A
// forwarded call is thus repeated for retries 0, 1 and 2, then given up.
CORBA::Boolean onTransient(void* cookie, CORBA::ULong retries, const CORBA::TRANSIENT& ex) {
  markLink(cookie);
  // omniORB's own handler retries only a call that failed on a forwarded location.
  return ex.minor() == omni::TRANSIENT_FailedOnForwarded && retries < 3;
}

CORBA::Boolean onCommFailure(void* cookie, CORBA::ULong, const CORBA::COMM_FAILURE&) {
  markLink(cookie);
  return false;
}

CORBA::Boolean onTimeout(void* cookie, CORBA::ULong, const CORBA::TIMEOUT&) {
  markLink(cookie);
  return false;
}

CORBA::Boolean onSystemException(void* cookie, CORBA::ULong, const CORBA::SystemException& ex) {
  // Other system exceptions reaching this handler do not make the link suspect.
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&ex) != nullptr) markLink(cookie);
  return false;
}

void watchFailures(CORBA::Object_ptr obj, Link* link) {
  if (CORBA::is_nil(obj)) return;
  omniORB::installTransientExceptionHandler(obj, link, onTransient);
  omniORB::installCommFailureExceptionHandler(obj, link, onCommFailure);
  omniORB::installTimeoutExceptionHandler(obj, link, onTimeout);
  omniORB::installSystemExceptionHandler(obj, link, onSystemException);
}

}  // namespace

Link::Link(std::string path)
    : m_path(std::move(path)),
      m_pending(CORBA::Object::_nil()),
      m_lastResolved(CORBA::Object::_nil()),
      m_wakeOwn(CORBA::Object::_nil()) {
  std::lock_guard<std::mutex> lock(g_linksMutex);
  g_links.push_back(this);
}

Link::~Link() {
  std::lock_guard<std::mutex> lock(g_linksMutex);
  g_links.erase(std::remove(g_links.begin(), g_links.end(), this), g_links.end());
}

// onCallFailed runs for every failure, even when the link is already suspect; the hook runs only
// for the first one until takeSuspect clears the flag.
void Link::markSuspect() {
  onCallFailed();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_suspect) return;
    m_suspect = true;
    hook = m_onSuspect;
  }
  // Called on a copy and outside m_mutex, so the hook may use the link's own methods.
  if (hook) hook();
}

bool Link::takeSuspect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool was = m_suspect;
  m_suspect = false;
  return was;
}

bool Link::suspect() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_suspect;
}

void Link::setOnSuspect(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onSuspect = std::move(hook);
}

// Looks finding down, down, up, up call onDown three times: only the last is dropped. m_down has
// no lock, so calls must not overlap.
void Link::setDown(bool down, std::chrono::steady_clock::time_point looked_at) {
  // Every look that finds it down is news to the end (it dates the knowledge).
  if (!down && !m_down) return;
  m_down = down;
  onDown(down, looked_at);
}

// Unlike markSuspect, this runs its hook at every call, even if the link is already suspect, and
// does not report a failed call to the end.
void Link::askLook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_suspect = true;
    hook = m_onLookAsked;
  }
  if (hook) hook();
}

void Link::setOnLookAsked(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onLookAsked = std::move(hook);
}

// A second offer before applyPending replaces the first, so only the newest reference is applied.
// A nil reference can be pending too, which is why m_hasPending exists beside m_pending.
void Link::offer(CORBA::Object_ptr obj) {
  CORBA::Object_var dup = CORBA::Object::_duplicate(obj);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending = dup._retn();
  m_hasPending = true;
}

// Returns false both when nothing was pending and when the end did not take the reference; only
// the second counts in m_applied.
bool Link::applyPending() {
  CORBA::Object_var obj;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasPending) return false;
    obj = m_pending._retn();
    m_pending = CORBA::Object::_nil();
    m_hasPending = false;
  }
  // apply runs without m_mutex, so an offer arriving meanwhile is not blocked and stays pending
  // for the next call.
  const bool ok = apply(obj.in());
  if (ok) watchFailures(obj.in(), this);
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_applied;
  return ok;
}

// Compares the end's answer count with the one seen at the previous call: 5, 8, 8 gives true for
// the first 8 and false for the second. A pending reference makes it false, since the answers came
// through the one it will replace; they are still marked as seen.
bool Link::heardSinceLastAsked() {
  const uint64_t answers = answerCount();
  const bool moved = answers != m_answersSeen;
  m_answersSeen = answers;
  std::lock_guard<std::mutex> lock(m_mutex);
  return moved && !m_hasPending;
}

size_t Link::appliedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_applied;
}

ConsumerLink::ConsumerLink(std::string path, RTC::CorbaConsumerBase& consumer)
    : Link(std::move(path)), m_consumer(consumer) {}

bool ConsumerLink::apply(CORBA::Object_ptr obj) { return m_consumer.setObject(obj); }

void ConsumerLink::onCallFailed() { m_consumer.forgetPeer(); }

void ConsumerLink::onDown(bool down, std::chrono::steady_clock::time_point) {
  if (down) m_consumer.forgetPeer();
}

uint64_t ConsumerLink::answerCount() const { return m_consumer.answerCount(); }

void ConsumerLink::onWakeJoined(WakeJoinedProvider* provider) {
  m_consumer.setWakeJoined(provider);
}

// Takes no lock, so call it before the link is shared; Manager::attachConsumer does so before
// addLink.
void Link::setWaker(const std::string& consumer, CORBA::Object_ptr own) {
  m_wakeConsumer = consumer;
  m_wakeOwn = CORBA::Object::_duplicate(own);
}

OutPortLink::OutPortLink(std::string path, RTC::OutPortBase& port, size_t target_index)
    : Link(std::move(path)), m_port(port), m_index(target_index) {
  // The port dies before the link (a component's ports go before its links).
  m_port.setTargetAsk(m_index, [this] { askLook(); });
}

// Every reference counts as taken, nil included; watchFailures then skips a nil one.
bool OutPortLink::apply(CORBA::Object_ptr obj) {
  m_port.setTarget(m_index, obj);
  return true;
}

void OutPortLink::onDown(bool down, std::chrono::steady_clock::time_point looked_at) {
  m_port.setTargetDown(m_index, down, looked_at);
}

}  // namespace rtm
