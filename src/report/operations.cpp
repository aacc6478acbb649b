/*
 * Turns a request's method and path into the index of a row in one constant table. operationOf
 * settles photos by the flag alone, then tries the rows ahead of the photo row in order, where
 * matches compares route and path segment by segment. A request that fits none of them gets
 * kOtherOperation.
 */
#include "report/operations.h"

namespace bm::report {
namespace {

// A row's position is its operation index. The last two rows must stay photo, then other, because
// kPhotoRow counts back from the end.
constexpr OperationRow kRows[] = {
    {"GET", "/api/v1/homes", "GET /api/v1/homes", Group::Search},
    {"GET", "/api/v1/activities", "GET /api/v1/activities", Group::Activity},
    {"GET", "/api/v1/home/{id}/calendar", "GET /api/v1/home/{id}/calendar", Group::Calendar},
    {"GET", "/api/v1/activity/{id}/calendar", "GET /api/v1/activity/{id}/calendar", Group::Calendar},
    {"GET", "/api/v1/home/{id}", "GET /api/v1/home/{id}", Group::Home},
    {"GET", "/api/v1/activity/{id}", "GET /api/v1/activity/{id}", Group::Activity},
    {"POST", "/api/v1/reservation_home", "POST /api/v1/reservation_home", Group::Reservation},
    {"POST", "/api/v1/reservation_activity", "POST /api/v1/reservation_activity", Group::Reservation},
    {"DELETE", "/api/v1/reservation_home/{id}", "DELETE /api/v1/reservation_home/{id}", Group::Cancellation},
    {"DELETE", "/api/v1/reservation_activity/{id}", "DELETE /api/v1/reservation_activity/{id}", Group::Cancellation},
    {"GET", "/api/v1/user/{id}/reservation_home", "GET /api/v1/user/{id}/reservation_home", Group::User},
    {"GET", "/api/v1/user/{id}/reservation_activity", "GET /api/v1/user/{id}/reservation_activity", Group::User},
    {"POST", "/api/v1/initialize", "POST /api/v1/initialize", Group::Admin},
    {"POST", "/api/v1/homes", "POST /api/v1/homes", Group::Admin},
    {"GET", "{photo}", "GET photo", Group::Photo},
    {"", "", "other", Group::Other},
};
static_assert(std::size(kRows) == kOperations);
constexpr std::size_t kPhotoRow = kOperations - 2;

// Splits at the next '/'; `rest` keeps what follows it.
std::string_view nextSegment(std::string_view& rest) {
  // The last segment has no slash after it: substr(0, npos) takes all that remains, and rest
  // becomes empty.
  const std::size_t slash = rest.find('/');
  std::string_view seg = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return seg;
}

bool matches(std::string_view route, std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  route.remove_prefix(1);
  path.remove_prefix(1);
  bool routeLeft = true;
  bool pathLeft = true;
  while (routeLeft && pathLeft) {
    routeLeft = route.find('/') != std::string_view::npos;
    pathLeft = path.find('/') != std::string_view::npos;
    const std::string_view want = nextSegment(route);
    const std::string_view got = nextSegment(path);
    if (want.starts_with('{')) {
      // A placeholder takes any segment except an empty one, so /api/v1/home/ fits no row.
      if (got.empty()) return false;
    } else if (want != got) {
      return false;
    }
  }
  // Both must run out together: /api/v1/home/7/calendar has a segment left when /api/v1/home/{id}
  // ends, so that row is passed over.
  return !routeLeft && !pathLeft;
}

}  // namespace

std::span<const OperationRow> operationTable() { return kRows; }

std::size_t operationOf(std::string_view method, std::string_view path, bool photo) {
  if (photo) return kPhotoRow;
  // Stops before the last two rows: matches drops a route's first character unchecked, and the
  // last route is empty.
  for (std::size_t i = 0; i < kPhotoRow; ++i)
    if (kRows[i].method == method && matches(kRows[i].route, path)) return i;
  return kOtherOperation;
}

}  // namespace bm::report
