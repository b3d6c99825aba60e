// "Matrix Mode": the state value of a component, changed through one logging setter.
//
// Thread-safety: used by the component's execution thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace fv {

class MatrixMode {
 public:
  // Called with the new value after it is stored and before the line is written
  // (the manager uses it to publish the value to its status mailbox).
  using Observer = std::function<void(uint16_t)>;

  MatrixMode() = default;
  explicit MatrixMode(Observer observer) : m_observer(std::move(observer)) {}

  uint16_t get() const { return m_value; }

  // Stores the value and writes "[debug]Matrix Mode = <value>".
  void set(uint16_t value);

  // Back to 0 without the line and without the observer: only a reset does this.
  void reset() { m_value = 0; }

 private:
  uint16_t m_value = 0;
  Observer m_observer;
};

}  // namespace fv
