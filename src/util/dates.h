#pragma once
// Calendar dates as YYYY-MM-DD texts; day arithmetic on midnight UTC.
#include <cstdint>
#include <string>
#include <string_view>

namespace bm {

// Days since 1970-01-01 of a YYYY-MM-DD text; nullopt-like sentinel for anything else.
inline constexpr int64_t kInvalidDay = INT64_MIN;
int64_t dayNumber(std::string_view date);
// The YYYY-MM-DD text of a day number.
std::string dateText(int64_t dayNumber);
// The date k days after `date`; a text that is no date counts as 0001-01-01.
std::string addDays(std::string_view date, int64_t k);
// Seconds since the epoch at midnight UTC of `date`; the zero instant (0001-01-01) for a bad text.
int64_t string2Time(std::string_view date);
// Today's local calendar date, plus `k` days.
std::string localDate(int64_t k = 0);

}  // namespace bm
