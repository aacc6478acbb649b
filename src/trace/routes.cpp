/*
 * Keeps the endpoint table and builds concrete request paths from its templates. An Operation's
 * value is its row index, which is how routeOf finds a row and pathOf its template. Compile-time
 * checks tie the table's size and names to the enum and to each row's own method and route.
 */
#include "trace/routes.h"

namespace bm::trace {
namespace {

using enum Operation;

// Rows must follow the order of Operation. The checks below compare each row with itself and pin
// the groups of the last two, so two endpoint rows swapped by mistake would still compile.
constexpr Route kRoutes[] = {
    {"GET", "/api/v1/homes", "GET /api/v1/homes", Group::Search, "/homes"},
    {"GET", "/api/v1/activities", "GET /api/v1/activities", Group::Activity, "/activities"},
    {"GET", "/api/v1/home/{id}/calendar", "GET /api/v1/home/{id}/calendar", Group::Calendar, "/home/{homeID}/calendar"},
    {"GET", "/api/v1/activity/{id}/calendar", "GET /api/v1/activity/{id}/calendar", Group::Calendar, ""},
    {"GET", "/api/v1/home/{id}", "GET /api/v1/home/{id}", Group::Home, ""},
    {"GET", "/api/v1/activity/{id}", "GET /api/v1/activity/{id}", Group::Activity, ""},
    {"POST", "/api/v1/reservation_home", "POST /api/v1/reservation_home", Group::Reservation, "/reservation_home"},
    {"POST", "/api/v1/reservation_activity", "POST /api/v1/reservation_activity", Group::Reservation,
     "/reservation_activity"},
    {"DELETE", "/api/v1/reservation_home/{id}", "DELETE /api/v1/reservation_home/{id}", Group::Cancellation,
     "/reservation_home/{reservationHomeId}"},
    {"DELETE", "/api/v1/reservation_activity/{id}", "DELETE /api/v1/reservation_activity/{id}", Group::Cancellation,
     "/reservation_activity/{reservationActivityId}"},
    {"GET", "/api/v1/user/{id}/reservation_home", "GET /api/v1/user/{id}/reservation_home", Group::User,
     "/user/{userId}/reservation_home"},
    {"GET", "/api/v1/user/{id}/reservation_activity", "GET /api/v1/user/{id}/reservation_activity", Group::User,
     "/user/{userId}/reservation_activity"},
    {"POST", "/api/v1/initialize", "POST /api/v1/initialize", Group::Admin, ""},
    {"POST", "/api/v1/homes", "POST /api/v1/homes", Group::Admin, ""},
    {"GET", "{photo}", "GET photo", Group::Photo, ""},
    {"", "", "other", Group::Other, ""},
};
static_assert(std::size(kRoutes) == kOperations);
// Stops before Photo, because the last two rows have names that are not built from method and
// route. For the first row the lengths are 3 + 1 + 13 = 17; with the method as prefix and the
// route as suffix, that leaves one byte between them.
static_assert([] {
  for (std::size_t i = 0; i < std::size_t(Photo); ++i) {
    const Route& r = kRoutes[i];
    if (r.name.size() != r.method.size() + 1 + r.route.size() || !r.name.starts_with(r.method) ||
        !r.name.ends_with(r.route) || !r.route.starts_with("/api/v1/"))
      return false;
  }
  return true;
}(), "an endpoint's name is its method and route");
static_assert(kRoutes[std::size_t(Photo)].group == Group::Photo && kRoutes[std::size_t(Other)].group == Group::Other);

}  // namespace

// HomeCalendar with id 42 gives /api/v1/home/42/calendar. The id goes in as it is, without
// escaping, and for Photo, whose whole route is one placeholder, the result is the id alone.
std::string pathOf(Operation op, std::string_view id) {
  const std::string_view route = routeOf(op).route;
  std::string path;
  path.reserve(route.size() + id.size());
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (route[i] != '{') {
      path += route[i];
      continue;
    }
    path += id;
    // Lands on the closing brace, which the loop's increment then steps past. Every opening brace
    // in a route needs its partner: npos would wrap to 0 and start the copying over.
    i = route.find('}', i);
  }
  return path;
}

std::span<const Route, kOperations> routeTable() { return std::span<const Route, kOperations>(kRoutes); }

}  // namespace bm::trace
