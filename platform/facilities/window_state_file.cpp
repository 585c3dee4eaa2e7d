/*
 * Converts window records to and from JSON text. Reading is all or nothing: each record must have
 * all ten members with the right type and range, or the result is empty. Writing emits the same
 * ten members, so its output has the shape that reading asks for.
 */
#include "platform/facilities/window_state_file.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/util/json_read.h"

namespace platform {
namespace {

// Stores the member only if it is an integer that T can hold; a missing key, a fraction such as
// 1.5 or a value out of range leaves `out` untouched.
template <class T>
bool read_integer(const nlohmann::json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return false;
  // The parser keeps non-negative integers as unsigned, so these need only the upper bound. For
  // example, 3000000000 is accepted for a uint32_t width but refused for an int32_t x, whose
  // maximum is 2147483647.
  if (it->is_number_unsigned()) {
    auto value = it->get<uint64_t>();
    if (value > uint64_t(std::numeric_limits<T>::max())) return false;
    out = T(value);
    return true;
  }
  auto value = it->get<int64_t>();
  // Compared as int64_t, which holds the limits of both 32-bit types used here: -1 passes for x
  // and fails for width.
  if (value < int64_t(std::numeric_limits<T>::min()) || value > int64_t(std::numeric_limits<T>::max())) {
    return false;
  }
  out = T(value);
  return true;
}

bool read_bool(const nlohmann::json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

WindowStates read_window_states(std::string_view text) {
  // The file's own shape, an object of objects, is as deep as a readable text goes.
  constexpr size_t kDepth = 2;
  auto read = util::read_json(text, kDepth);
  if (!read || !read->is_object()) return {};
  const nlohmann::json& document = *read;
  WindowStates states;
  for (const auto& [label, value] : document.items()) {
    WindowStateRecord r;
    bool ok = value.is_object() && read_integer(value, "width", r.width) &&
              read_integer(value, "height", r.height) && read_integer(value, "x", r.x) &&
              read_integer(value, "y", r.y) && read_integer(value, "prev_x", r.prev_x) &&
              read_integer(value, "prev_y", r.prev_y) && read_bool(value, "maximized", r.maximized) &&
              read_bool(value, "visible", r.visible) && read_bool(value, "decorated", r.decorated) &&
              read_bool(value, "fullscreen", r.fullscreen);
    // One bad record discards those already read too, so callers never see a partly restored set.
    if (!ok) return {};
    states[label] = r;
  }
  return states;
}

std::string window_states_text(const WindowStates& states) {
  // The ordered variant keeps members in the order they are inserted; the plain json type would
  // sort them by key.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, r] : states) {
    nlohmann::ordered_json record;
    record["width"] = r.width;
    record["height"] = r.height;
    record["x"] = r.x;
    record["y"] = r.y;
    record["prev_x"] = r.prev_x;
    record["prev_y"] = r.prev_y;
    record["maximized"] = r.maximized;
    record["visible"] = r.visible;
    record["decorated"] = r.decorated;
    record["fullscreen"] = r.fullscreen;
    document[label] = std::move(record);
  }
  return document.dump(2);
}

}  // namespace platform
