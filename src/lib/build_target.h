// The build target description: the operating system and processor architecture names this
// program reports about itself (the page global __HALVORAN_DESKTOP__ and desktop_info).
// The one place that looks at the compiler's target; everything else takes these as inputs.
#pragma once

#include <string_view>

namespace halvoran {

struct BuildTarget {
  std::string_view os;    // "windows", "linux", "macos"
  std::string_view arch;  // "x86_64", "aarch64", "x86"
};

inline constexpr BuildTarget kWindowsX64{"windows", "x86_64"};

inline constexpr BuildTarget kBuildTarget{
#if defined(_WIN32)
    "windows",
#elif defined(__APPLE__)
    "macos",
#else
    "linux",
#endif
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64",
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64",
#else
    "x86",
#endif
};

}  // namespace halvoran
