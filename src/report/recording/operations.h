#pragma once
// The fixed list of operations that exchanges are counted under: one row per endpoint, its route written as
// a template, and the chart group it is drawn in. A request that fits no row is "other" (the last row).
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace bm::report {

enum class Group { Search, Home, Calendar, Reservation, Cancellation, Activity, Photo, User, Admin, Other };
inline constexpr std::size_t kGroups = static_cast<std::size_t>(Group::Other) + 1;
inline constexpr std::array<std::string_view, kGroups> kGroupNames{
    "search", "home", "calendar", "reservation", "cancellation", "activity", "photo", "user", "admin", "other"};

struct OperationRow {
  std::string_view method;
  std::string_view route;  // path template; "{x}" matches one non-empty segment
  std::string_view name;   // as shown: method, a space, the route
  Group group;
};

std::span<const OperationRow> operationTable();
// Rows that match a path (not a photo fetch), then the photo rows, then "other".
inline constexpr std::size_t kOperations = 16;
inline constexpr std::size_t kOtherOperation = kOperations - 1;

// The row of a request; `photo`: fetched as a photo, whatever its path.
std::size_t operationOf(std::string_view method, std::string_view path, bool photo);

}  // namespace bm::report
