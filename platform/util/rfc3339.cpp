/*
 * Validates a date-time by fixed positions: the date from 0, the separator at 10, the time from
 * 11, then an optional fraction and a required offset that must end the text. Checks run left to
 * right and the first failure is the one reported. The small readers answer nothing or false
 * beyond the end, so a short text fails a check and is not read out of bounds.
 */
#include "platform/util/rfc3339.h"

#include <optional>

namespace platform::util {
namespace {

std::unexpected<std::string> fail(std::string_view why) {
  return std::unexpected(std::string("invalid RFC 3339 date-time: ").append(why));
}

// Reads exactly `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool at(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

// `month` must already be 1 to 12, since it indexes the table; the caller tests it first. 1900
// gets 28 days in February, 2000 gets 29.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<void, std::string> check_rfc3339(std::string_view s) {
  const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  if (!year || !at(s, 4, '-') || !month || !at(s, 7, '-') || !day) return fail("bad date");
  if (*month < 1 || *month > 12) return fail("month out of range");
  if (*day < 1 || *day > days_in_month(*year, *month)) return fail("day out of range");
  if (!at(s, 10, 'T') && !at(s, 10, 't')) return fail("missing \"T\" between date and time");

  const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!hour || !at(s, 13, ':') || !minute || !at(s, 16, ':') || !second) return fail("bad time");
  if (*hour > 23) return fail("hour out of range");
  if (*minute > 59) return fail("minute out of range");
  if (*second > 60) return fail("second out of range");

  size_t pos = 19;
  if (at(s, pos, '.')) {
    const size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return fail("empty fraction of a second");
  }

  int offset_minutes = 0;
  if (at(s, pos, 'Z') || at(s, pos, 'z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    const auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !at(s, pos + 3, ':') || !om) return fail("bad offset");
    if (*oh > 23 || *om > 59) return fail("offset out of range");
    // Minutes east of UTC: "-05:30" gives -330.
    offset_minutes = (s[pos] == '-' ? -1 : 1) * (*oh * 60 + *om);
    pos += 6;
  } else {
    return fail("missing offset");
  }
  if (pos != s.size()) return fail("trailing characters");

  // Subtracting the offset gives UTC, and the double modulo brings a negative result back into the
  // day: 08:59 at +09:00 is 539 - 540 = -1, which becomes 1439, or 23:59.
  if (*second == 60) {
    // A leap second is inserted at the end of a UTC day.
    const int utc = ((*hour * 60 + *minute - offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return fail("leap second not at 23:59 UTC");
  }
  return {};
}

}  // namespace platform::util
