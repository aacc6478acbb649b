#pragma once
// The endpoint operations, each named once: its method, its route as a template, the chart group it is
// drawn in and the compatibility check's title for it. The API calls hand their operation to the exchange,
// so that whoever records an exchange knows what it was without reading its path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bm::trace {

enum class Group { Search, Home, Calendar, Reservation, Cancellation, Activity, Photo, User, Admin, Other };
inline constexpr std::size_t kGroups = static_cast<std::size_t>(Group::Other) + 1;
inline constexpr std::array<std::string_view, kGroups> kGroupNames{
    "search", "home", "calendar", "reservation", "cancellation", "activity", "photo", "user", "admin", "other"};

// In the order the run report lists them.
enum class Operation : std::uint8_t {
  SearchHomes,
  SearchActivities,
  HomeCalendar,
  ActivityCalendar,
  Home,
  Activity,
  ReserveHome,
  ReserveActivity,
  CancelHome,
  CancelActivity,
  UserHomeReservations,
  UserActivityReservations,
  Initialize,
  UploadHomes,
  Photo,  // whatever its path: the target names its photos
  Other,  // a request that fits no route
  Unnamed,  // not a row: the caller named no operation, so the recorder works it out from the path
};
inline constexpr std::size_t kOperations = static_cast<std::size_t>(Operation::Other) + 1;

struct Route {
  std::string_view method;
  std::string_view route;       // path template; "{x}" stands for one non-empty segment
  std::string_view name;        // as reports show it: method, a space, the route
  Group group;
  std::string_view checkTitle;  // the compatibility check's title; empty where it has no step of its own
};

std::span<const Route, kOperations> routeTable();
inline const Route& routeOf(Operation op) { return routeTable()[static_cast<std::size_t>(op)]; }
// The path of an endpoint: its route with every "{x}" replaced by `id`.
std::string pathOf(Operation op, std::string_view id = {});

}  // namespace bm::trace
