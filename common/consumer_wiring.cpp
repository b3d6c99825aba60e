/*
 * Builds the table once, storing each consumer's name beside its row, and answers look-ups by a
 * linear scan in which the first match wins.
 */
#include "common/consumer_wiring.h"

namespace fv {

std::string consumerMemberName(const contract::ServiceInterface& link) {
  return std::string("m_") + link.instance + "Cons";
}

ConsumerWiring::ConsumerWiring(std::initializer_list<Row> rows) {
  m_wires.reserve(rows.size());
  // The row's link must not be null here. The name is stored because memberName returns a pointer
  // into it, valid while the table lives.
  for (const Row& row : rows) m_wires.push_back({row, consumerMemberName(*row.link)});
}

void ConsumerWiring::registerOnPorts() const {
  for (const Wire& wire : m_wires) {
    contract::consume(*wire.row.port, *wire.row.link, *wire.row.consumer);
  }
}

RTC::CorbaConsumerBase* ConsumerWiring::find(const std::string& interface_name) const {
  for (const Wire& wire : m_wires) {
    if (interface_name == wire.row.link->instance) return wire.row.consumer;
  }
  return nullptr;
}

const char* ConsumerWiring::memberName(const RTC::CorbaConsumerBase& consumer) const {
  for (const Wire& wire : m_wires) {
    if (wire.row.consumer == &consumer) return wire.member.c_str();
  }
  return "an unwired consumer";
}

}  // namespace fv
