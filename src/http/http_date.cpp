/*
 * Converts between clock times and the date texts found in HTTP headers and cookies. Parsing goes
 * from strict to lenient: a fixed-offset read of the common layout, then three scans for the
 * standard forms, and for cookies a separate token search that accepts fields in almost any order.
 * Each parser only gathers numbers and hands them to one shared step, which checks the calendar
 * and clamps to the clock's range, so an impossible date gives nullopt. Formatting is the reverse,
 * filling a fixed-width template at the same offsets the fast read uses.
 */
#include "http/http_date.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "http/header_util.h"

namespace bm::http {
namespace {

// Indexed by weekday::c_encoding(), which counts from Sunday as 0, so the order matters.
constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month whose name the first three letters of `m` spell.
int monthIndex(std::string_view m, bool ignoreCase) {
  // Longer words pass on their first three letters, so "November" gives 10; anything shorter than
  // three gives -1.
  if (m.size() < 3) return -1;
  m = m.substr(0, 3);
  for (int i = 0; i < 12; ++i)
    if (ignoreCase ? equalsIgnoreCase(m, kMonths[i]) : m == kMonths[i]) return i;
  return -1;
}

std::optional<SysTime> make(int year, int month, int day, int hour, int minute, int second) {
  // Second 60 is let through for leap seconds and simply rolls over: 23:59:60 becomes 00:00:00 of
  // the next day.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days the month lacks, such as 31 April or 29 February outside a leap year.
  if (!ymd.ok()) return std::nullopt;
  // Whole seconds cannot overflow for any year; the clock's nanoseconds span only about 1678 to 2262, so
  // dates beyond (Expires in 9999 is common) become the nearest end of that span.
  const std::chrono::sys_seconds t = std::chrono::sys_days(ymd) + std::chrono::hours(hour) +
                                     std::chrono::minutes(minute) + std::chrono::seconds(second);
  // The cast truncates toward zero, which moves both ends inward, so turning the clamped seconds
  // back into the clock's finer unit cannot overflow.
  constexpr auto earliest = std::chrono::time_point_cast<std::chrono::seconds>(SysTime::min());
  constexpr auto latest = std::chrono::time_point_cast<std::chrono::seconds>(SysTime::max());
  return SysTime(std::clamp(t, earliest, latest));
}

// The length is checked first, and callers ask for at most four digits, so the sum cannot overflow
// an int. On failure `out` may hold a partial number and must not be used.
bool digits(std::string_view s, std::size_t min, std::size_t max, int& out) {
  if (s.size() < min || s.size() > max) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// The form servers send today, "Sun, 06 Nov 1994 08:49:37 GMT", read in place: every cacheable answer
// carries one to three dates. Only this exact layout is taken here; the scans below read the same values
// from it and take every other form.
bool fixdateFields(std::string_view t, int& day, int& month, int& year, int& h, int& m, int& sec) {
  auto at = [&](std::size_t i, std::size_t n, int& out) { return digits(t.substr(i, n), n, n, out); };
  auto word = [&](std::size_t i) {
    return std::none_of(t.begin() + i, t.begin() + i + 3, [](unsigned char c) { return std::isspace(c); });
  };
  // The size test has to come first: it makes every fixed offset below valid. The blank checks on
  // the weekday and month matter because the scans' %3s skips leading whitespace and stops at it,
  // so such text would be read differently there.
  if (t.size() != 29 || t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' || t[19] != ':' ||
      t[22] != ':' || t.substr(25) != " GMT" || !word(0) || !word(8))
    return false;
  // An unknown month gives -1 + 1 = 0, which the next line refuses.
  month = monthIndex(t.substr(8, 3), false) + 1;
  return month > 0 && at(5, 2, day) && at(12, 4, year) && at(17, 2, h) && at(20, 2, m) && at(23, 2, sec);
}

}  // namespace

std::string formatHttpDate(SysTime t) {
  // Floor rather than truncation keeps times before 1970 right: one second before the epoch falls
  // on day -1, leaving 23:59:59 on 31 Dec 1969 instead of a negative time of day.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{secs - days};
  // Written in place rather than through printf: a conditional request sends one per exchange.
  std::string out = "Sun, 00 Jan 0000 00:00:00 GMT";
  // Fills digits from the right and pads with zeros: 6 at width 2 writes '6', then '0' before it.
  auto put = [&out](std::size_t at, unsigned value, std::size_t width) {
    for (std::size_t i = width; i-- > 0; value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  out.replace(0, 3, kDays[std::chrono::weekday{days}.c_encoding()]);
  put(5, static_cast<unsigned>(ymd.day()), 2);
  out.replace(8, 3, kMonths[static_cast<unsigned>(ymd.month()) - 1]);
  put(12, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);  // the clock's span is 1677 to 2262
  put(17, static_cast<unsigned>(hms.hours().count()), 2);
  put(20, static_cast<unsigned>(hms.minutes().count()), 2);
  put(23, static_cast<unsigned>(hms.seconds().count()), 2);
  return out;
}

std::optional<SysTime> parseHttpDate(std::string_view s) {
  char wd[16], mon[4];
  int day, year, h, m, sec;
  // Once the layout matches, the calendar check is final: 31 Apr in this form is refused without
  // trying the scans.
  if (int month; fixdateFields(s, day, month, year, h, m, sec)) return make(year, month, day, h, m, sec);
  std::string text(s);
  // sscanf leaves %n out of its count and does not store it when the literal before it fails to
  // match. Comparing n with the text's length therefore demands that the whole pattern matched and
  // nothing trails it.
  int n = 0;
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", wd, &day, mon, &year, &h, &m, &sec, &n) == 7 &&
      static_cast<std::size_t>(n) == text.size() && text.size() == 29)
    if (int mi = monthIndex(mon, false); mi >= 0) return make(year, mi + 1, day, h, m, sec);
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  n = 0;
  // The two-digit year pivots at 70: 94 becomes 1994, 69 becomes 2069.
  if (std::sscanf(text.c_str(), "%9[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", wd, &day, mon, &year, &h, &m, &sec, &n) ==
          7 &&
      static_cast<std::size_t>(n) == text.size())
    if (int mi = monthIndex(mon, false); mi >= 0) return make(year < 70 ? 2000 + year : 1900 + year, mi + 1, day, h, m, sec);
  // asctime: Sun Nov  6 08:49:37 1994
  n = 0;
  if (std::sscanf(text.c_str(), "%3s %3s %d %2d:%2d:%2d %4d%n", wd, mon, &day, &h, &m, &sec, &year, &n) == 7 &&
      static_cast<std::size_t>(n) == text.size())
    if (int mi = monthIndex(mon, false); mi >= 0) return make(year, mi + 1, day, h, m, sec);
  return std::nullopt;
}

std::optional<SysTime> parseCookieDate(std::string_view s) {
  auto delimiter = [](unsigned char c) {
    // The colon (0x3a) lies between these ranges, so "08:49:37" stays one token, while the hyphen
    // is a delimiter and "06-Nov-94" splits into three.
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
  };
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && delimiter(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t start = i;
    while (i < s.size() && !delimiter(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) tokens.push_back(s.substr(start, i - start));
  }
  // Each field is taken from the first token that fits it, tried in the order time, day, month,
  // year. In "1994 Nov 06" the four digits are too long for a day and become the year, leaving 06
  // for the day. The flags, not the values, tell what was found, since a failed attempt may leave
  // digits behind.
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int h = 0, m = 0, sec = 0, day = 0, month = 0, year = 0;
  for (std::string_view t : tokens) {
    // Leading digits decide; anything after them is allowed (non-digit tail).
    auto leading = [&](std::size_t min, std::size_t max, int& out) {
      std::size_t k = 0;
      while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
      return digits(t.substr(0, k), min, max, out);
    };
    if (!haveTime) {
      std::size_t c1 = t.find(':'), c2 = c1 == std::string_view::npos ? c1 : t.find(':', c1 + 1);
      if (c2 != std::string_view::npos) {
        std::string_view secPart = t.substr(c2 + 1);
        std::size_t k = 0;
        while (k < secPart.size() && std::isdigit(static_cast<unsigned char>(secPart[k]))) ++k;
        if (digits(t.substr(0, c1), 1, 2, h) && digits(t.substr(c1 + 1, c2 - c1 - 1), 1, 2, m) &&
            digits(secPart.substr(0, k), 1, 2, sec)) {
          haveTime = true;
          continue;
        }
      }
    }
    if (!haveDay && leading(1, 2, day)) {
      haveDay = true;
      continue;
    }
    if (!haveMonth) {
      if (int mi = monthIndex(t, true); mi >= 0) {
        month = mi + 1;
        haveMonth = true;
        continue;
      }
    }
    if (!haveYear && leading(2, 4, year)) {
      haveYear = true;
      continue;
    }
  }
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return std::nullopt;
  // The two ranges cannot both apply: 94 becomes 1994, already past the second test, and 5 becomes
  // 2005. Three-digit years stay as they are and fall below the 1601 limit.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // Stricter than make(), which would accept second 60; make() still refuses days the particular
  // month lacks.
  if (day < 1 || day > 31 || year < 1601 || h > 23 || m > 59 || sec > 59) return std::nullopt;
  return make(year, month, day, h, m, sec);
}

}  // namespace bm::http
