/*
 * Turns the page's JSON into a TrayStatus and puts it into the tray. Decoding accepts an object
 * with named members or an array in declared order, and both forms share the same field decoders.
 * Updating then applies the size limits, sets the two menu texts and records when the update came.
 * Decoding checks types and integer range only; the tighter limits belong to the update.
 */
#include "src/commands/tray_status.h"

#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "platform/core/ipc_args.h"

namespace halvoran {
namespace {

constexpr std::string_view kExpectedStruct = "struct TrayStatus";
constexpr std::size_t kMaxHhmmBytes = 8;
constexpr std::uint32_t kMaxStations = 10000;

// Counts are JSON integers from 0 to 4294967295; 5.0 is a float and refused like a text; an
// integer of any size outside the range is refused as a value.
std::expected<std::uint32_t, std::string> decode_count(const nlohmann::json& v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // A value recognised as a wide integer goes straight to the range error, and no numeric `get` is
  // tried on it.
  const bool wide = platform::wide_integer_text(v).has_value();
  if (!wide && !v.is_number_integer()) return std::unexpected(platform::invalid_type_detail(v, "u32"));
  // The sign is tested before the unsigned read: -1 would otherwise convert to a huge number.
  // 4294967295 passes and 4294967296 is refused.
  const bool in_range = !wide && (v.is_number_unsigned()
                                      ? v.get<std::uint64_t>() <= kMax
                                      : v.get<std::int64_t>() >= 0 && v.get<std::uint64_t>() <= kMax);
  if (!in_range) {
    return std::unexpected(
        fmt::format("invalid value: {}, expected u32", platform::describe_json_value(v)));
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::expected<std::string, std::string> decode_text(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(platform::invalid_type_detail(v, "a string"));
  return v.get<std::string>();
}

// Decodes one field into `out`; the error is the field's detail.
std::expected<void, std::string> decode_field(TrayStatus& out, std::string_view name,
                                              const nlohmann::json& v) {
  if (name == "updated_hhmm") {
    auto text = decode_text(v);
    if (!text) return std::unexpected(text.error());
    out.updated_hhmm = std::move(*text);
    return {};
  }
  // Every name other than "updated_hhmm" is decoded as a count. Callers pass only the four known
  // names; a new field needs a branch here and a place in both order tables.
  auto count = decode_count(v);
  if (!count) return std::unexpected(count.error());
  if (name == "n_stations") out.n_stations = *count;
  if (name == "crit") out.crit = *count;
  if (name == "warn") out.warn = *count;
  return {};
}

// Gives the meaning of array positions and the order in which missing members are looked for.
constexpr std::array<std::string_view, 4> kDeclaredOrder{"n_stations", "crit", "warn",
                                                         "updated_hhmm"};

std::expected<TrayStatus, std::string> decode_object(const nlohmann::json& object) {
  // Members are visited in ascending byte order of their names, other names skipped; a bad
  // value ends decoding before any missing member is reported.
  constexpr std::array<std::string_view, 4> kVisitOrder{"crit", "n_stations", "updated_hhmm",
                                                        "warn"};
  TrayStatus out;
  // {"crit":"x"} fails on the type of `crit`, although `n_stations` is missing too.
  for (std::string_view name : kVisitOrder) {
    auto it = object.find(name);
    if (it == object.end()) continue;
    if (auto ok = decode_field(out, name, *it); !ok) return std::unexpected(ok.error());
  }
  // Reports the first missing name in declared order, so {} gives "missing field `n_stations`".
  for (std::string_view name : kDeclaredOrder) {
    if (!object.contains(name)) return std::unexpected(fmt::format("missing field `{}`", name));
  }
  return out;
}

// [5,0,1,"12:30"] means 5 stations, 0 crit, 1 warn, updated 12:30. Elements are decoded before the
// length is judged, so a bad element is reported ahead of a wrong length.
std::expected<TrayStatus, std::string> decode_array(const nlohmann::json& array) {
  TrayStatus out;
  const std::size_t n = array.size();
  for (std::size_t i = 0; i < kDeclaredOrder.size() && i < n; ++i) {
    if (auto ok = decode_field(out, kDeclaredOrder[i], array[i]); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // [5] decodes its one element and then fails with "invalid length 1, expected struct TrayStatus
  // with 4 elements".
  if (n < kDeclaredOrder.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected {} with 4 elements", n, kExpectedStruct));
  }
  if (n > kDeclaredOrder.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
  }
  return out;
}

}  // namespace

std::expected<TrayStatus, std::string> decode_tray_status(const nlohmann::json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  return std::unexpected(platform::invalid_type_detail(value, kExpectedStruct));
}

std::string tray_status_text(const TrayStatus& status) {
  return fmt::format("Станций: {} · обновлено {}", status.n_stations, status.updated_hhmm);
}

std::string tray_alerts_text(const TrayStatus& status) {
  // The short text needs both counts at zero; with crit 0 and warn 3 the full line is shown, zero
  // included.
  if (status.crit == 0 && status.warn == 0) return "Аварий нет";
  return fmt::format("Аварии: {} крит · {} предупр.", status.crit, status.warn);
}

std::expected<void, std::string> update_tray_status(TrayState& tray, TrayStatus status) {
  // The time text is measured in bytes and its form is not checked; "12:30" takes 5 of the 8.
  // 10000 stations pass and 10001 do not. A refused status leaves the menu texts and the last
  // update as they were.
  if (status.updated_hhmm.size() > kMaxHhmmBytes || status.n_stations > kMaxStations) {
    return std::unexpected(std::string("bad payload"));
  }
  // Texts first, with no lock held: a worker setting a text waits for this thread.
  (void)tray.status_item.set_text(tray_status_text(status));
  (void)tray.alerts_item.set_text(tray_alerts_text(status));
  auto guard = tray.last_update.lock();
  // The time text is moved only here, after the menu text has been built from it. The steady clock
  // does not jump when the system time is changed. With a poisoned lock the record keeps its old
  // value and the command still succeeds.
  if (!guard.poisoned()) {
    *guard = LastUpdate{std::chrono::steady_clock::now(), std::move(status.updated_hhmm)};
  }
  return {};
}

}  // namespace halvoran
