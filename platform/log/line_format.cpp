/*
 * Splits the time point into calendar and clock fields, writes them digit by digit into a fixed
 * stack buffer, then joins that stamp with target, level word and message. Nothing is shared
 * between calls, so threads may format lines at the same time.
 */
#include "platform/log/line_format.h"

namespace platform::log {

namespace {

// Fills the field from the right, so 7 at width 2 becomes "07"; digits beyond the width are
// dropped.
char* put_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point at, std::string_view target,
                        Level level, std::string_view message) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative even before 1970.
  const auto second = floor<seconds>(at);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss time{second - day};

  // "[YYYY-MM-DD][HH:MM:SS]": years outside 0..9999 do not occur on a running system's clock.
  char stamp[22];
  char* p = stamp;
  *p++ = '[';
  p = put_digits(p, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(date.month()), 2);
  *p++ = '-';
  p = put_digits(p, static_cast<unsigned>(date.day()), 2);
  *p++ = ']';
  *p++ = '[';
  p = put_digits(p, static_cast<unsigned>(time.hours().count()), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<unsigned>(time.minutes().count()), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<unsigned>(time.seconds().count()), 2);
  *p++ = ']';

  const std::string_view word = level_word(level);
  std::string line;
  // The 6 covers the brackets, the space and the line feed added below.
  line.reserve(sizeof stamp + target.size() + word.size() + message.size() + 6);
  line.append(stamp, sizeof stamp);
  line += '[';
  line += target;
  line += "][";
  line += word;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace platform::log
