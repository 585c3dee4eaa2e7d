#include "config/config_build_error.h"

#include <string_view>

#include <fmt/format.h>

namespace halvoran::config {
namespace {

// A source file's path relative to the repository: the compiler names every file of the build
// the same way (absolute, or relative to the build folder), so what stands before this file's
// own repository path stands before every other's too.
std::string_view repository_path(std::string_view file) {
  constexpr std::string_view kThisFile = "config/config_build_error.cpp";
  const std::string_view here = std::source_location::current().file_name();
  if (!here.ends_with(kThisFile)) return file;
  const std::string_view prefix = here.substr(0, here.size() - kThisFile.size());
  if (file.starts_with(prefix)) file.remove_prefix(prefix.size());
  return file;
}

}  // namespace

ConfigBuildError::ConfigBuildError(const std::string& description, std::source_location where)
    : std::runtime_error(fmt::format("{} at {}:{}:{}", description, repository_path(where.file_name()),
                                     where.line(), where.column())) {}

}  // namespace halvoran::config
