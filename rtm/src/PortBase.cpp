#include <omniORB4/CORBA.h>
#include <omniORB4/callDescriptor.h>
#include <omniORB4/callHandle.h>
#include <rtm/CdrRelay.h>
#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include <algorithm>

namespace rtm {
namespace {

// InPortCdr::put as the writer makes it: the argument's octets are the value marshalled
// into the request as it goes out.
class PutFromSource : public omniCallDescriptor {
 public:
  PutFromSource(const CdrSource& source, CORBA::ULong length)
      : omniCallDescriptor(&putInProcess, "put", 4, 0, nullptr, 0, 0),
        m_source(source),
        m_length(length) {}

  void marshalArguments(cdrStream& out) override {
    m_length >>= out;
    CdrRelayOut relay(&out);
    m_source.marshal(relay);
    // The count came from the same value: a mismatch would corrupt the message.
    if (relay.finish() != m_length) OMNIORB_THROW(MARSHAL, 0, CORBA::COMPLETED_NO);
  }
  void unmarshalReturnedValues(cdrStream& in) override { m_result = in.unmarshalBoolean(); }
  bool result() const { return m_result; }

 private:
  // A target in this process is called without a request: it gets the bytes.
  static void putInProcess(omniCallDescriptor* cd, omniServant* servant) {
    auto* call = static_cast<PutFromSource*>(cd);
    auto* impl = static_cast<RTMTransport::_impl_InPortCdr*>(
        servant->_ptrToInterface(RTMTransport::InPortCdr::_PD_repoId));
    cdrMemoryStream bytes;
    call->m_source.marshal(bytes);
    const RTMTransport::CdrBytes data(bytes.bufSize(), bytes.bufSize(),
                                      static_cast<CORBA::Octet*>(bytes.bufPtr()), false);
    call->m_result = impl->put(data);
  }

  const CdrSource& m_source;
  const CORBA::ULong m_length;
  bool m_result = false;
};

// InPortCdr::put as an in-port serves it: the octets are decoded as they are read from
// the request, into the port's buffered item.
class PutIntoPort : public omniCallDescriptor {
 public:
  explicit PutIntoPort(RTC::InPortBase& port)
      : omniCallDescriptor(&decoded, "put", 4, 0, nullptr, 0, 1), m_port(port) {}

  void unmarshalArguments(cdrStream& in) override {
    CORBA::ULong length = 0;
    length <<= in;
    // A length the message cannot hold is refused before anything is read for it, as
    // the generated code refuses such a sequence.
    if (!in.checkInputOverrun(1, length)) {
      OMNIORB_THROW(MARSHAL, omni::MARSHAL_PassEndOfMessage, CORBA::COMPLETED_NO);
    }
    m_taken = m_port.putStream(in, length);
  }
  void marshalReturnedValues(cdrStream& out) override { out.marshalBoolean(m_taken); }

 private:
  // The upcall proper: the item was taken (or refused) as the arguments were read.
  static void decoded(omniCallDescriptor*, omniServant*) {}

  RTC::InPortBase& m_port;
  bool m_taken = false;
};

}  // namespace

CORBA::Boolean InPortCdrServant::put(const RTMTransport::CdrBytes& data) {
  return m_port.putCdr(data.get_buffer(), data.length());
}

CORBA::Boolean InPortCdrServant::_dispatch(omniCallHandle& handle) {
  if (!omni::strMatch(handle.operation_name(), "put")) {
    return RTMTransport::_impl_InPortCdr::_dispatch(handle);
  }
  PutIntoPort call(m_port);
  handle.upcall(this, call);
  return 1;
}

}  // namespace rtm

namespace RTC {
namespace {
using Clock = std::chrono::steady_clock;
// How long an ask waits for its look before a write asks again.
constexpr std::chrono::seconds kAskLife{1};
}  // namespace

InPortBase::InPortBase(const char* name) : m_name(name ? name : ""), m_servant(*this) {}
InPortBase::~InPortBase() = default;

void InPortBase::notifyArrival() {
  if (m_owner != nullptr) m_owner->notifyWork();
}

size_t InPortBase::defaultBufferLength() {
  static const size_t length =
      rtm::layerValue<unsigned long>(coil::Properties(), "port.inport.buffer_length");
  return length;
}

OutPortBase::OutPortBase(const char* name) : m_name(name ? name : "") {}
OutPortBase::~OutPortBase() = default;

size_t OutPortBase::addTarget(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Target t;
  t.path = path;
  t.ref = RTMTransport::InPortCdr::_nil();
  m_targets.push_back(std::move(t));
  return m_targets.size() - 1;
}

void OutPortBase::setTarget(size_t index, CORBA::Object_ptr obj) {
  RTMTransport::InPortCdr_var ref = RTMTransport::InPortCdr::_unchecked_narrow(obj);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_targets.size()) return;
  m_targets[index].ref = ref._retn();
  m_targets[index].failing = false;
  m_targets[index].down = false;
}

void OutPortBase::setTargetAsk(size_t index, std::function<void()> ask) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index < m_targets.size()) m_targets[index].ask = std::move(ask);
}

void OutPortBase::setTargetDown(size_t index, bool down,
                                std::chrono::steady_clock::time_point looked_at) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_targets.size()) return;
  Target& t = m_targets[index];
  if (down && !t.down) t.downSaid = false;
  if (down) t.lookedAt = std::max(t.lookedAt, looked_at);
  if (!down && t.down) {
    RTM_LOG("out-port " << m_name << " -> " << t.path << ": back, written again");
  }
  t.down = down;
  t.failing = t.failing && !down;
}

size_t OutPortBase::targetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_targets.size();
}

bool OutPortBase::targetJoined(size_t index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return index < m_targets.size() && !CORBA::is_nil(m_targets[index].ref.in());
}

bool OutPortBase::hasRemoteTargets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_targets.empty();
}

bool OutPortBase::sendValue(const rtm::CdrSource& value) {
  // Counted once; each target's request then carries the value marshalled as it goes.
  CORBA::ULong length = 0;
  try {
    rtm::CdrRelayOut counter(nullptr);
    value.marshal(counter);
    const size_t counted = counter.finish();
    if (counted > 0xFFFFFFFFu) return false;
    length = static_cast<CORBA::ULong>(counted);
  } catch (const CORBA::SystemException&) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  bool all = true;
  for (auto& target : m_targets) {
    if (target.down) {
      if (!target.downSaid) {
        RTM_CONSOLE("[warning]out-port " << m_name << " -> " << target.path
                                         << ": the program is not running; writes skipped "
                                            "until it is back");
        target.downSaid = true;
      }
      // A look older than the last ask may predate a program that has just started (and
      // whose request this write may answer): ask for a fresh look and let the writer
      // try again. An ask left open for long is asked again.
      const auto now = std::chrono::steady_clock::now();
      const bool asked = target.askedAt != Clock::time_point() && now - target.askedAt < kAskLife;
      if (asked && target.lookedAt > target.askedAt) {
        target.askedAt = Clock::time_point();
        continue;
      }
      target.askedAt = now;
      if (target.ask) target.ask();
      all = false;
      continue;
    }
    if (CORBA::is_nil(target.ref.in())) {
      all = false;
      continue;
    }
    bool ok = false;
    const char* why = "refused";
    try {
      rtm::PutFromSource call(value, length);
      target.ref->_invoke(call);
      ok = call.result();
    } catch (const CORBA::SystemException& e) {
      why = e._name();
    } catch (const CORBA::Exception& e) {
      why = e._name();
    }
    if (ok != !target.failing) {
      // Log the changes only, not every failed write of a peer that is gone.
      if (ok) {
        RTM_LOG("out-port " << m_name << " -> " << target.path << ": delivering again");
      } else {
        RTM_LOG("out-port " << m_name << " -> " << target.path << ": delivery failed (" << why
                            << "), retried at every write");
      }
      target.failing = !ok;
    }
    all = all && ok;
  }
  return all;
}

}  // namespace RTC
