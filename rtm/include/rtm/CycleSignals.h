// What starts an execution context's cycle before its period ends, and how the context
// learns it: a set on one of the component's own mailboxes or a put on one of its
// in-ports (work arrived), and a cycle of its own that sent a request to a peer (its
// answer is worth polling for soon).
//
// The two come from omniORB's interceptors, so no component code takes part: every
// remote operation this process serves whose name begins with "usSet" (the mailboxes'
// set operations) wakes the running contexts of the process, and every remote "usSet"
// call made on a context's thread while its cycle runs counts as a request sent. A
// served set also wakes the consumers in other processes that joined this one
// (rtm/Wake.h).
//
// Thread-safety: every function may be called from any thread; installCycleInterceptors
// runs right after the first ORB_init, before the ORB serves or sends anything
// (rtm::OrbOptions::initOrb calls it).
#pragma once

#include <cstdint>

namespace rtm {

class CycleListener {
 public:
  virtual ~CycleListener() = default;
  // Any thread: something arrived for the component.
  virtual void workArrived() = 0;
  // The context's own thread, inside a cycle: the cycle sent a request to a peer.
  virtual void requestSent() = 0;
  // The component's instance name, which its mailbox sets carry so that the provider
  // does not wake it for its own set (rtm/Wake.h); nullptr: sets carry none.
  virtual const char* wakeName() const { return nullptr; }
};

// Once per process; later calls do nothing.
void installCycleInterceptors();

// The contexts that every served set wakes. A listener must be removed before it goes.
void addServedListener(CycleListener* listener);
void removeServedListener(CycleListener* listener);

// The listener of the cycle running on the calling thread (nullptr between cycles).
void setCurrentCycle(CycleListener* listener);
// Tells the cycle running on the calling thread, if any, that it sent a request (the
// interceptor calls it for every remote set; tests call it for a request they fake).
void noteRequestSent();
// Tells the cycle running on the calling thread, if any, that work is left over (a
// component that serves one queued request per cycle): another cycle follows at once,
// as after an arrival.
void noteWorkLeft();

// From the moment the program is asked to stop, every remote call it makes fails at
// once with TRANSIENT (the client interceptor raises it before the request goes out),
// so a callback that still polls a frozen peer does not hold the shutdown up for a
// call time-out per call. The joiner's own naming calls go before the flag is set.
void setStopping(bool stopping);

// True for the operation names of the mailboxes' set operations ("usSetEcho").
bool isMailboxSet(const char* operation);

// A count that moves whenever a value this process read from a provider joined for
// wakes may have changed since: a wake arrived, or a mailbox set went out (a provider
// does not wake the consumer whose own set it is). Any thread.
void notePeersChanged();
uint64_t peersChangedCount();

// The calling thread's cycle: a number of its own for each cycle of any context, 0
// outside a cycle.
uint64_t currentCycle();

}  // namespace rtm
