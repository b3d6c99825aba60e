// One program's consumers as one table: each row gives the port a consumer is registered
// on, the contract's interface it joins and the consumer member. The table registers
// them all, finds a consumer by its interface name (for tests that join fakes) and gives
// the guard each consumer's member name, derived from the interface ("m_" + interface +
// "Cons", as every consumer member is named), so no guard line's name is written by hand
// and a row's name cannot drift from its member.
//
//   m_wiring({{&m_AdditionalDBStsServPort, &contract::kAddDBNotice, &m_AddDBNoticeCons}})
//   m_wiring.registerOnPorts();                      // in onInitialize
//   m_wiring.call(m_AddDBNoticeCons, "GetAddDBNotice", [&](auto* p) { ... });
//
// Thread-safety: built in the component's constructor and read-only afterwards; call()
// as the consumer guard, on the thread that owns the consumers.
#pragma once

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/consumer_guard.h"
#include "contract/service_interface.h"

namespace fv {

// The member name of the consumer that joins `link`: "m_AddDBNoticeCons".
std::string consumerMemberName(const contract::ServiceInterface& link);

class ConsumerWiring {
 public:
  struct Row {
    RTC::CorbaPort* port;
    const contract::ServiceInterface* link;
    RTC::CorbaConsumerBase* consumer;
  };

  // In the order of each port's interfaces: the order they are registered in.
  ConsumerWiring(std::initializer_list<Row> rows);

  // Every consumer on its port, in the table's order.
  void registerOnPorts() const;

  // The consumer of the interface instance name ("AddDBNotice"); nullptr for a name the
  // table does not hold.
  RTC::CorbaConsumerBase* find(const std::string& interface_name) const;

  // The name the guard writes for `consumer`; a consumer not in the table is said to be
  // one, rather than taking another's name.
  const char* memberName(const RTC::CorbaConsumerBase& consumer) const;

  // The guard, then the call, under the consumer's name from the table.
  template <class T, class Call>
  bool call(RTC::CorbaConsumer<T>& consumer, const char* operation, Call&& call) const {
    return fv::guardedCall(consumer, memberName(consumer), operation, std::forward<Call>(call));
  }

  // guardedRead under the consumer's name from the table.
  template <class T, class Value, class Fetch>
  bool read(RTC::CorbaConsumer<T>& consumer, const char* operation, Value& value,
            Fetch&& fetch) const {
    return fv::guardedRead(consumer, memberName(consumer), operation, value,
                           std::forward<Fetch>(fetch));
  }

  size_t size() const { return m_wires.size(); }

 private:
  struct Wire {
    Row row;
    std::string member;
  };
  std::vector<Wire> m_wires;
};

}  // namespace fv
