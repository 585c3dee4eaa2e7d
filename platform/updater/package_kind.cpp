/*
 * Tells what a package is by comparing its leading bytes with fixed signatures, trying ZIP first,
 * then the executable, then the installer package.
 */
#include "platform/updater/package_kind.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace platform::updater {
namespace {

// The size test must come first, because std::equal reads magic.size() bytes from `bytes`; a
// shorter or empty buffer just does not match.
bool starts_with(std::span<const unsigned char> bytes, std::initializer_list<unsigned char> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

std::optional<PackageKind> package_kind(std::span<const unsigned char> bytes) {
  if (starts_with(bytes, {'P', 'K', 3, 4}) || starts_with(bytes, {'P', 'K', 5, 6}) ||
      starts_with(bytes, {'P', 'K', 7, 8}) || starts_with(bytes, {'P', 'K', '0', '0', 'P', 'K', 3, 4})) {
    return PackageKind::zip;
  }
  if (starts_with(bytes, {'M', 'Z'})) return PackageKind::exe;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::msi;
  return std::nullopt;
}

}  // namespace platform::updater
