/*
 * Converts between YYYY-MM-DD texts and day counts from 1970-01-01, so that date arithmetic is
 * plain integer addition. dayNumber does the parsing and dateText the formatting that addDays and
 * localDate finish with. addDays and string2Time replace kInvalidDay with kZeroDay before they
 * calculate.
 */
#include "util/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace bm {
namespace {

// Zero instant of the dates that are not dates: 0001-01-01.
constexpr int64_t kZeroDay = -719162;

bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int toInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

int64_t dayNumber(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return kInvalidDay;
  auto y = date.substr(0, 4), m = date.substr(5, 2), d = date.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return kInvalidDay;
  std::chrono::year_month_day ymd{std::chrono::year{toInt(y)}, std::chrono::month{unsigned(toInt(m))},
                                  std::chrono::day{unsigned(toInt(d))}};
  // Three numeric fields can still name no day: 2021-02-30 and month 13 end here.
  if (!ymd.ok()) return kInvalidDay;
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

std::string dateText(int64_t n) {
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{n}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

std::string addDays(std::string_view date, int64_t k) {
  int64_t n = dayNumber(date);
  // Must come before the addition: kInvalidDay is INT64_MIN, so a negative k would overflow it.
  if (n == kInvalidDay) n = kZeroDay;
  return dateText(n + k);
}

int64_t string2Time(std::string_view date) {
  int64_t n = dayNumber(date);
  if (n == kInvalidDay) n = kZeroDay;
  return n * 86400;
}

std::string localDate(int64_t k) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::chrono::year_month_day ymd{std::chrono::year{local.tm_year + 1900}, std::chrono::month{unsigned(local.tm_mon + 1)},
                                  std::chrono::day{unsigned(local.tm_mday)}};
  // The local date is counted as if it were a UTC day, so k moves whole calendar days whatever the
  // local clock changes.
  return dateText(std::chrono::sys_days{ymd}.time_since_epoch().count() + k);
}

}  // namespace bm
