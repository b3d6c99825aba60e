// The shape every component's execution cycle shares: a transition table of cells
// {action, next_mode} looked up by (mode, event), the "Matrix Mode" change that a cell
// asks for, and the wait for a peer's answer measured on an injected clock. Each
// component keeps only its enums, its rows, its actions and its ports.
//
// A table is written sparse, one row per cell that does something, and checks at
// compile time that no cell has two rows:
//
//   constexpr fv::CycleRow<TileMode, TileEvent> kRows[] = {
//     {kModeIdle, kEventMakeTiles, fv::to(kModeWaitImageData, kActionQueryImageStore)},
//     {kModeIdle, kEventClosePreview, fv::stay(kActionClosePreview)},
//   };
//   static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");
//   ... fv::findCell(kRows, mode, event) ...
//
// A table where nearly every cell does something may be written dense instead, one
// line per event and one column per mode (fv::cellOf); its cells are the same type.
//
// Thread-safety: the table functions are pure over constant data; a DeadlineWait
// belongs to the execution thread of its component.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace fv {

// The one "no cell" marker: as an action the event is dropped, as a next mode the mode
// stays.
constexpr uint16_t kNoCell = 65535;

struct CycleCell {
  uint16_t action = kNoCell;
  uint16_t next_mode = kNoCell;

  constexpr bool dropped() const { return action == kNoCell; }
  // True when the cell puts the component in another mode than `from`; the change is
  // made through fv::MatrixMode::set, which writes the "Matrix Mode" line.
  constexpr bool changesMode(uint16_t from) const {
    return next_mode != kNoCell && next_mode != from;
  }
};

constexpr bool operator==(const CycleCell& a, const CycleCell& b) {
  return a.action == b.action && a.next_mode == b.next_mode;
}
constexpr bool operator!=(const CycleCell& a, const CycleCell& b) { return !(a == b); }

// The cell of an event nobody handles in its mode.
constexpr CycleCell kDroppedCell{};

// The builders, mode first wherever a mode is named.
constexpr CycleCell stay(uint16_t action) { return {action, kNoCell}; }
constexpr CycleCell to(uint16_t mode, uint16_t action) { return {action, mode}; }

template <class Mode, class Event>
struct CycleRow {
  Mode mode;
  Event event;
  CycleCell cell;
};

template <class Row, std::size_t N>
constexpr bool eachCellOnce(const Row (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].mode == rows[j].mode && rows[i].event == rows[j].event) return false;
    }
  }
  return true;
}

// The cell of the row for (mode, event); a dropped cell when no row lists it, which
// includes a mode or an event outside the table.
template <class Row, std::size_t N>
constexpr CycleCell findCell(const Row (&rows)[N], uint16_t mode, uint16_t event) {
  for (const Row& row : rows) {
    if (row.mode == mode && row.event == event) return row.cell;
  }
  return kDroppedCell;
}

// The dense form: grid[event][mode]; outside the grid is a dropped cell.
template <std::size_t Events, std::size_t Modes>
constexpr CycleCell cellOf(const CycleCell (&grid)[Events][Modes], uint16_t event, uint16_t mode) {
  if (event >= Events || mode >= Modes) return kDroppedCell;
  return grid[event][mode];
}

using CycleClock = std::chrono::steady_clock;
// The clock a cycle measures its waits on; tests inject their own.
using CycleClockSource = std::function<CycleClock::time_point()>;

// The wait for a peer's answer, measured from its start on the injected clock.
class DeadlineWait {
 public:
  // An empty source falls back to the steady clock.
  explicit DeadlineWait(CycleClockSource clock = CycleClock::now)
      : m_clock(clock ? std::move(clock) : CycleClock::now), m_since(m_clock()) {}

  // Starts the wait now with `limit`.
  void start(std::chrono::milliseconds limit) {
    m_since = m_clock();
    m_limit = limit;
  }
  // Starts it again now with the limit it has.
  void restart() { m_since = m_clock(); }
  // A new limit for the wait, still counted from its start.
  void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }
  std::chrono::milliseconds limit() const { return m_limit; }

  CycleClock::duration elapsed() const { return m_clock() - m_since; }
  // The clock has reached the limit: a component that counts the limit itself as late.
  bool expired() const { return elapsed() >= m_limit; }
  // The clock is past the limit: a component that counts the limit itself as in time.
  bool exceeded() const { return elapsed() > m_limit; }
  CycleClock::time_point now() const { return m_clock(); }

 private:
  CycleClockSource m_clock;
  CycleClock::time_point m_since;
  std::chrono::milliseconds m_limit{0};
};

}  // namespace fv
