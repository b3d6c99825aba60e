#include <rtm/CorbaConsumer.h>
#include <rtm/Link.h>
#include <rtm/PortBase.h>

namespace rtm {

Link::Link(std::string path)
    : m_path(std::move(path)),
      m_pending(CORBA::Object::_nil()),
      m_lastResolved(CORBA::Object::_nil()) {}

Link::~Link() = default;

void Link::offer(CORBA::Object_ptr obj) {
  CORBA::Object_var dup = CORBA::Object::_duplicate(obj);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending = dup._retn();
  m_hasPending = true;
}

bool Link::applyPending() {
  CORBA::Object_var obj;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasPending) return false;
    obj = m_pending._retn();
    m_pending = CORBA::Object::_nil();
    m_hasPending = false;
  }
  const bool ok = apply(obj.in());
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_applied;
  return ok;
}

size_t Link::appliedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_applied;
}

ConsumerLink::ConsumerLink(std::string path, RTC::CorbaConsumerBase& consumer)
    : Link(std::move(path)), m_consumer(consumer) {}

bool ConsumerLink::apply(CORBA::Object_ptr obj) { return m_consumer.setObject(obj); }

OutPortLink::OutPortLink(std::string path, RTC::OutPortBase& port, size_t target_index)
    : Link(std::move(path)), m_port(port), m_index(target_index) {}

bool OutPortLink::apply(CORBA::Object_ptr obj) {
  m_port.setTarget(m_index, obj);
  return true;
}

}  // namespace rtm
