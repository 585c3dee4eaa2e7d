#include "config/config_build_error.h"

#include <fmt/format.h>

namespace halvoran::config {

ConfigBuildError::ConfigBuildError(const std::string& description, std::source_location where)
    : std::runtime_error(fmt::format("{} at {}:{}:{}", description, where.file_name(),
                                     where.line(), where.column())) {}

}  // namespace halvoran::config
