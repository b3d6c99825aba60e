// The component's configuration set ("default"): where each camera is drawn on the view
// canvas and whether it is drawn, twelve parameters bound by name; and the wait limit
// for the crawler-select component's answer, which is read from the configuration but
// is not part of the profile. kViewParamNames is the one place for each parameter's name,
// default, editor widget and allowed range.
//
// Thread-safety: plain data. The middleware writes the members on configuration updates
// from the execution thread, between cycles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fv {
namespace blendora {

struct ViewParams {
  // Camera A to D: canvas column and row of the top-left corner (Coord_X_*, Coord_Y_*).
  std::array<int32_t, 4> coord_x{{640, 1280, 640, 0}};
  std::array<int32_t, 4> coord_y{{20, 340, 660, 340}};
  // Display_*: the camera is drawn only when the text is exactly "On".
  std::array<std::string, 4> display{{"On", "On", "On", "On"}};
  // How long a request forwarded to the crawler-select component may wait for its
  // notice before it fails (milliseconds).
  uint32_t rovanta_wait_ms = 5000;
};

struct ViewParamEntry {
  const char* name;
  const char* default_value;
  const char* widget;
  const char* constraint;
};

constexpr std::size_t kViewParamCount = 12;

// In the order of the profile.
extern const ViewParamEntry kViewParamNames[kViewParamCount];

// The configuration key of the wait limit and its default.
constexpr const char* kRovantaWaitKey = "rovanta_wait_ms";
constexpr const char* kRovantaWaitDefault = "5000";

// Calls bind(name, member, defaultText) for each parameter in table order, then for the
// wait limit.
template <class Bind>
void bindViewParams(ViewParams& p, Bind&& bind) {
  const ViewParamEntry* s = kViewParamNames;
  for (std::size_t i = 0; i < 4; ++i) {
    bind(s[2 * i].name, p.coord_x[i], s[2 * i].default_value);
    bind(s[2 * i + 1].name, p.coord_y[i], s[2 * i + 1].default_value);
  }
  for (std::size_t i = 0; i < 4; ++i) bind(s[8 + i].name, p.display[i], s[8 + i].default_value);
  bind(kRovantaWaitKey, p.rovanta_wait_ms, kRovantaWaitDefault);
}

}  // namespace blendora
}  // namespace fv
