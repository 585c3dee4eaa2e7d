// The tray status command: TrayStatus (the page's station and alarm counts with its update
// time), its decoding from the call's JSON in object or array form, the two menu texts and
// update_tray_status, which sets them and records when the status arrived.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "src/tray/tray_state.h"

namespace halvoran {

struct TrayStatus {
  std::uint32_t n_stations = 0;
  std::uint32_t crit = 0;
  std::uint32_t warn = 0;
  std::string updated_hhmm;
};

// Decodes the argument `status`; the error is the detail of the invalid-argument text
// ("missing field `warn`", "invalid value: integer `-1`, expected u32", ...).
std::expected<TrayStatus, std::string> decode_tray_status(const nlohmann::json& value);

// "Станций: N · обновлено HH:MM".
std::string tray_status_text(const TrayStatus& status);
// "Аварий нет", or "Аварии: C крит · W предупр.".
std::string tray_alerts_text(const TrayStatus& status);

// Sets both menu texts, then stores (monotonic now, updated_hhmm) under the tray lock.
// "bad payload" when updated_hhmm is over 8 bytes or n_stations over 10000.
std::expected<void, std::string> update_tray_status(TrayState& tray, TrayStatus status);

}  // namespace halvoran
