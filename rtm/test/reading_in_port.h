// An in-port whose every remote put is also read before the put returns: the writer's
// write() then lasts until the reader has the value, which is what the benchmarks time.
#pragma once

#include <rtm/InPort.h>

namespace rtm_test {

template <class T>
class ReadingInPort : public RTC::InPort<T> {
 public:
  ReadingInPort(const char* name, T& value) : RTC::InPort<T>(name, value) {}
  bool putStream(cdrStream& in, size_t length) override {
    return RTC::InPort<T>::putStream(in, length) && this->read();
  }
};

}  // namespace rtm_test
