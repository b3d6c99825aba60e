#include <rtm/LayerDefaults.h>
#include <rtm/Logger.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include <algorithm>

namespace rtm {

CORBA::Boolean InPortCdrServant::put(const RTMTransport::CdrBytes& data) {
  return m_port.putCdr(data.get_buffer(), data.length());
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

bool OutPortBase::sendCdr(const void* data, size_t length) {
  // The sequence borrows the marshalled bytes (release = false): one marshalling, no copy,
  // for every target.
  const RTMTransport::CdrBytes bytes(static_cast<CORBA::ULong>(length),
                                     static_cast<CORBA::ULong>(length),
                                     static_cast<CORBA::Octet*>(const_cast<void*>(data)), false);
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
      ok = target.ref->put(bytes);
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
