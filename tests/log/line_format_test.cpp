/*
 * Checks, byte for byte, the line that `format_line` builds from a time point, a target, a level
 * and a message. A table runs through calendar edges, level words and messages with line breaks or
 * non-ASCII text, and a failure names its row. A second test repeats one call under several TZ
 * settings, so the result must not depend on the machine's zone.
 */
#include "platform/log/line_format.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace std::chrono;
using platform::log::format_line;
using platform::log::Level;

namespace {

struct Case {
  const char* name;
  system_clock::time_point at;
  std::string_view target;
  Level level;
  std::string_view message;
  std::string_view line;
};

// The expected lines cut the fraction of a second instead of rounding it: 23:59:59.999 rounded up
// would read 00:00:00 of the next year.
const Case kCases[] = {
    {"last millisecond of a day keeps second 59",
     sys_days{2025y / 12 / 31} + 23h + 59min + 59s + 999ms, "halvoran_desktop_lib::settings",
     Level::Warn, "m", "[2025-12-31][23:59:59][halvoran_desktop_lib::settings][WARN] m\n"},
    {"epoch", sys_days{1970y / 1 / 1}, "halvoran_desktop_lib", Level::Info, "start",
     "[1970-01-01][00:00:00][halvoran_desktop_lib][INFO] start\n"},
    {"leap day, fraction dropped", sys_days{2024y / 2 / 29} + 7h + 5min + 9s + 500ms,
     "halvoran_desktop_lib::updater", Level::Error, "x",
     "[2024-02-29][07:05:09][halvoran_desktop_lib::updater][ERROR] x\n"},
    {"debug word", sys_days{2026y / 3 / 1}, "t", Level::Debug, "d", "[2026-03-01][00:00:00][t][DEBUG] d\n"},
    {"trace word", sys_days{2026y / 3 / 1}, "t", Level::Trace, "d", "[2026-03-01][00:00:00][t][TRACE] d\n"},
    {"target keeps its case, message unchanged over lines",
     sys_days{2026y / 10 / 9} + 10h, "Platform::Core", Level::Warn, "Не удалось\nсохранить «x» — 1 · 2…",
     "[2026-10-09][10:00:00][Platform::Core][WARN] Не удалось\nсохранить «x» — 1 · 2…\n"},
    {"empty message", sys_days{2026y / 10 / 9}, "t", Level::Info, "", "[2026-10-09][00:00:00][t][INFO] \n"},
};

TEST(LineFormat, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(format_line(c.at, c.target, c.level, c.message), c.line) << c.name;
  }
}

TEST(LineFormat, TimeZoneOfTheMachinePlaysNoPart) {
  const auto at = sys_days{2025y / 12 / 31} + 23h + 59min + 59s + 999ms;
  const std::string expected = "[2025-12-31][23:59:59][t][INFO] m\n";
  // `tzset` makes the C library take up the new TZ. A formatter going through local time would be
  // caught: Kiritimati, at UTC+14, would turn this moment into 13:59:59 on 1 January 2026.
  for (const char* zone : {"Pacific/Kiritimati", "America/St_Johns", "Asia/Kathmandu", "UTC"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(format_line(at, "t", Level::Info, "m"), expected) << zone;
  }
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
