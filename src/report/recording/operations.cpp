#include "report/recording/operations.h"

namespace bm::report {
namespace {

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
static_assert([] {
  for (std::size_t i = 0; i + 2 < kOperations; ++i)
    if (!kRows[i].route.starts_with("/api/v1/")) return false;
  return true;
}(), "the matcher skips the common prefix");
constexpr std::size_t kPhotoRow = kOperations - 2;

// One pass over both: "{x}" in the route takes one non-empty segment of the path.
bool matches(std::string_view route, std::string_view path) {
  std::size_t r = 0, p = 0;
  while (r < route.size()) {
    if (route[r] == '{') {
      const std::size_t start = p;
      while (p < path.size() && path[p] != '/') ++p;
      if (p == start) return false;
      while (r < route.size() && route[r] != '}') ++r;
      ++r;
      continue;
    }
    if (p == path.size() || route[r] != path[p]) return false;
    ++r;
    ++p;
  }
  return p == path.size();
}

}  // namespace

std::span<const OperationRow> operationTable() { return kRows; }

std::size_t operationOf(std::string_view method, std::string_view path, bool photo) {
  if (photo) return kPhotoRow;
  // Every API route shares the prefix: compare it once.
  constexpr std::string_view kPrefix = "/api/v1/";
  if (!path.starts_with(kPrefix)) return kOtherOperation;
  path.remove_prefix(kPrefix.size());
  if (path.empty()) return kOtherOperation;
  for (std::size_t i = 0; i < kPhotoRow; ++i) {
    const std::string_view route = kRows[i].route.substr(kPrefix.size());
    if (route[0] == path[0] && kRows[i].method == method && matches(route, path)) return i;
  }
  return kOtherOperation;
}

}  // namespace bm::report
