/*
 * Holds a consumer's object reference and tracks whether the peer behind it answers, so that a
 * recent read can stand in for a new call. Calls report through notePeerAnswered() and
 * forgetPeer(), which also update the WakeJoinedProvider record when one is attached. The reuse
 * checks compare those marks with the current cycle, where 0 means the thread is in no cycle.
 */
#include <rtm/CorbaConsumer.h>
#include <rtm/CycleSignals.h>
// after CORBA.h, which the header brings: omniObjRef.h does not stand alone
#include <omniORB4/omniObjRef.h>

#include <cstring>

namespace rtm {
namespace detail {

bool referenceHasType(CORBA::Object_ptr obj, const char* repo_id) {
  if (CORBA::is_nil(obj) || obj->_NP_is_pseudo()) return false;
  omniObjRef* ref = obj->_PR_getobj();
  if (ref == nullptr) return false;
  // Read from the reference itself: no remote _is_a, so this never blocks the
  // component's thread.
  const char* most_derived = ref->_mostDerivedRepoId();
  // A reference without a type id can't be judged locally, so it is accepted.
  if (most_derived == nullptr || *most_derived == '\0') return true;
  if (std::strcmp(most_derived, repo_id) == 0) return true;
  return ref->_ptrToObjRef(repo_id) != nullptr;
}

}  // namespace detail
}  // namespace rtm

namespace RTC {

CorbaConsumerBase::CorbaConsumerBase() : m_objref(CORBA::Object::_nil()) {}
CorbaConsumerBase::~CorbaConsumerBase() = default;

// A nil argument leaves the old reference and its state in place.
bool CorbaConsumerBase::setObject(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) return false;
  m_objref = CORBA::Object::_duplicate(obj);
  forgetPeer();  // a new reference has answered nothing yet
  dropRead();
  return true;
}

void CorbaConsumerBase::notePeerAnswered() {
  m_answering.store(true, std::memory_order_release);
  m_answers.fetch_add(1, std::memory_order_release);
  const uint64_t cycle = rtm::currentCycle();
  m_answeredCycle.store(cycle, std::memory_order_release);
  rtm::WakeJoinedProvider* provider = m_wakeJoined.load(std::memory_order_acquire);
  if (provider != nullptr && cycle != 0) {
    provider->answered_cycle.store(cycle, std::memory_order_release);
  }
}

// Within a cycle, the failure is also marked in the shared record, so other consumers using that
// record stop counting on the provider until the next cycle.
void CorbaConsumerBase::forgetPeer() {
  m_answering.store(false, std::memory_order_release);
  m_answeredCycle.store(0, std::memory_order_release);
  rtm::WakeJoinedProvider* provider = m_wakeJoined.load(std::memory_order_acquire);
  if (provider != nullptr) {
    provider->answered_cycle.store(0, std::memory_order_release);
    const uint64_t cycle = rtm::currentCycle();
    if (cycle != 0) provider->failed_cycle.store(cycle, std::memory_order_release);
  }
}

bool CorbaConsumerBase::answeredThisCycle() const {
  const uint64_t cycle = rtm::currentCycle();
  if (cycle == 0 || !peerAnswering()) return false;
  const rtm::WakeJoinedProvider* provider = m_wakeJoined.load(std::memory_order_acquire);
  // Tested before this consumer's own mark: if it got an answer in cycle 7 and another consumer's
  // call then failed in cycle 7, its mark still says 7 though the provider is in doubt.
  if (provider != nullptr && provider->failed_cycle.load(std::memory_order_acquire) == cycle) {
    return false;
  }
  if (m_answeredCycle.load(std::memory_order_acquire) == cycle) return true;
  return provider != nullptr && provider->answered_cycle.load(std::memory_order_acquire) == cycle;
}

bool CorbaConsumerBase::mayReuseRead() const {
  const rtm::WakeJoinedProvider* provider = m_wakeJoined.load(std::memory_order_acquire);
  const uint64_t cycle = rtm::currentCycle();
  if (provider == nullptr || cycle == 0 || !m_readKept || !peerAnswering()) return false;
  if (provider->answered_cycle.load(std::memory_order_acquire) != cycle) return false;
  // A change noted since the kept read, such as a mailbox set sent by this process, makes it stale
  // whatever its age.
  if (m_readChanges != rtm::peersChangedCount()) return false;
  return std::chrono::steady_clock::now() - m_readAt <
         std::chrono::milliseconds(provider->reuse_ms.load(std::memory_order_acquire));
}

// `changes` should be the count from before the read: if it was 12 and a set during the read makes
// it 13, mayReuseRead() refuses the value.
void CorbaConsumerBase::keepRead(std::any value, uint64_t changes) {
  m_read = std::move(value);
  m_readKept = true;
  m_readChanges = changes;
  m_readAt = std::chrono::steady_clock::now();
}

// The provider's sign of life is kept by the calls themselves (notePeerAnswered, and
// forgetPeer for a read that failed, so the reads after it call as they would have).
void CorbaConsumerBase::dropRead() {
  m_read.reset();
  m_readKept = false;
}

// The reference stays owned by m_objref; the caller must duplicate it to keep it past setObject()
// or releaseObject().
CORBA::Object_ptr CorbaConsumerBase::getObject() { return m_objref.in(); }

void CorbaConsumerBase::releaseObject() {
  m_objref = CORBA::Object::_nil();
  forgetPeer();
  dropRead();
}

}  // namespace RTC
