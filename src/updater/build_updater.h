// build_updater: a new updater for one check, from the updater facility's configured builder.
// HALVORAN_UPDATER_URL, read on every call, replaces the endpoint list when it holds an https
// URL; an unusable value, a refused endpoint or a failed build is logged as a warning and gives
// no updater (the check is then skipped; the configured endpoint is not tried instead).
#pragma once

#include <optional>

#include "platform/core/app_handle.h"
#include "platform/updater/updater.h"

namespace halvoran {

std::optional<platform::updater::Updater> build_updater(const platform::AppHandle& app);

}  // namespace halvoran
