/*
 * Converts between logical and physical pixels and decides whether a size or position now shown
 * replaces the wanted one. give() notes what the program set; follow() compares what the window
 * shows with those notes, and only a value not among them becomes the wanted one. Sizes and
 * positions are judged separately.
 */
#include "platform/facilities/window_state_place.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {
namespace {

double usable(double scale) { return scale > 0 ? scale : 1; }

// Rounds to the nearest pixel, so a round trip can be off by one: at scale 1.5, 1000 becomes 667,
// which multiplies back to 1001.
uint32_t divided(uint32_t length, double scale) { return uint32_t(std::llround(length / usable(scale))); }
int32_t divided(int32_t value, double scale) { return int32_t(std::llround(value / usable(scale))); }
uint32_t multiplied(uint32_t length, double scale) { return uint32_t(std::llround(length * usable(scale))); }
int32_t multiplied(int32_t value, double scale) { return int32_t(std::llround(value * usable(scale))); }

template <class T>
bool holds(const std::vector<T>& values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

LogicalSize logical_size(PhysicalSize size, double scale) {
  return {divided(size.width, scale), divided(size.height, scale)};
}
LogicalPosition logical_position(PhysicalPosition position, double scale) {
  return {divided(position.x, scale), divided(position.y, scale)};
}
PhysicalSize physical_size(LogicalSize size, double scale) {
  return {multiplied(size.width, scale), multiplied(size.height, scale)};
}
PhysicalPosition physical_position(LogicalPosition position, double scale) {
  return {multiplied(position.x, scale), multiplied(position.y, scale)};
}

void KeptPlace::give(LogicalSize size) {
  if (!holds(given_sizes_, size)) given_sizes_.push_back(size);
}

void KeptPlace::give(LogicalPosition position) {
  if (!holds(given_positions_, position)) given_positions_.push_back(position);
}

// Example: after give(800x600), a window showing 1200x900 at scale 1.5 is still 800x600 logical,
// so the wanted size stays. At 1500x900 it is 1000x600, which was not given, so 1500x900 becomes
// wanted.
void KeptPlace::follow(PhysicalSize size, const PhysicalPosition* position, double scale) {
  if (!holds(given_sizes_, logical_size(size, scale))) {
    wanted_.size = size;
    wanted_.physical = true;
    // Forgetting the given sizes makes a later return to one of them count as a change too.
    given_sizes_.clear();
  }
  if (position && !holds(given_positions_, logical_position(*position, scale))) {
    wanted_.position = *position;
    given_positions_.clear();
  }
}

PhysicalSize KeptPlace::size(double scale) const {
  // Returned without conversion, which avoids the rounding drift; only a size still in logical
  // pixels is scaled.
  if (wanted_.physical) return wanted_.size;
  return physical_size({wanted_.size.width, wanted_.size.height}, scale);
}

}  // namespace platform
