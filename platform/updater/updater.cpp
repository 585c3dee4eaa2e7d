/*
 * Turns a filled configuration into an Updater, or gives a text saying why it cannot. Endpoints
 * can enter through the builder's constructor, which tests nothing, or through endpoints(), so
 * build() tests the schemes again.
 */
#include "platform/updater/updater.h"

#include <system_error>

namespace platform::updater {
namespace {

constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// An empty list passes; build() refuses it separately.
bool all_https(const std::vector<url::Url>& urls) {
  for (const auto& u : urls) {
    if (u.scheme() != "https") return false;
  }
  return true;
}

}  // namespace

// The test comes before the move, so a refused list leaves the earlier endpoints in place.
std::expected<void, Error> UpdaterBuilder::endpoints(std::vector<url::Url> urls) {
  if (!all_https(urls)) return std::unexpected(Error{std::string(kInsecureEndpoint)});
  config_.endpoints = std::move(urls);
  return {};
}

std::expected<Updater, Error> UpdaterBuilder::build() && {
  if (config_.endpoints.empty()) return std::unexpected(Error{"Updater does not have any endpoints set."});
  if (!all_https(config_.endpoints)) return std::unexpected(Error{std::string(kInsecureEndpoint)});

  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(Error{ec.message()});
  // A root path is its own parent_path(), hence the second test.
  if (!executable.has_parent_path() || executable.parent_path() == executable) {
    return std::unexpected(Error{"Failed to determine updater package extract path."});
  }

  auto current = util::SemVer::parse(config_.current_version);
  if (!current) return std::unexpected(Error{current.error()});
  return Updater(std::move(config_), std::move(*current));
}

}  // namespace platform::updater
