// The kind of an update package, told by its first bytes: a ZIP archive ("PK" 03 04 / 05 06 /
// 07 08, or "PK00PK" 03 04), a Windows executable ("MZ") or a Windows Installer package
// (D0 CF 11 E0 A1 B1 1A E1); nothing for anything else.
#pragma once

#include <optional>
#include <span>

namespace platform::updater {

enum class PackageKind { zip, exe, msi };

std::optional<PackageKind> package_kind(std::span<const unsigned char> bytes);

}  // namespace platform::updater
