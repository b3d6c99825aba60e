// The form every component's transition table takes: one row per (mode, event) cell
// that does something, each with the component's own transition; a cell without a row
// drops its event. A table checks at compile time that no cell has two rows:
//
//   constexpr fv::TransitionRow<TileMode, TileEvent, TileTransition> kRows[] = {...};
//   static_assert(fv::eachCellOnce(kRows), "two rows for one (mode, event)");
//   ... fv::findTransition(kRows, mode, event).value_or(kDropped);
//
// Thread-safety: pure functions over constant data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fv {

template <class Mode, class Event, class Transition>
struct TransitionRow {
  Mode mode;
  Event event;
  Transition transition;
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

// The transition of the row for (mode, event); nothing when no row lists the cell,
// which includes a mode or an event outside the table.
template <class Row, std::size_t N>
constexpr auto findTransition(const Row (&rows)[N], uint16_t mode, uint16_t event)
    -> std::optional<decltype(Row::transition)> {
  for (const Row& row : rows) {
    if (row.mode == mode && row.event == event) return row.transition;
  }
  return std::nullopt;
}

}  // namespace fv
