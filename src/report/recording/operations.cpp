#include "report/recording/operations.h"

namespace bm::report {
namespace {

using trace::Operation;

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

Operation operationOfPath(std::string_view method, std::string_view path) {
  // Every endpoint's route shares the prefix: compare it once.
  constexpr std::string_view kPrefix = "/api/v1/";
  if (!path.starts_with(kPrefix)) return Operation::Other;
  path.remove_prefix(kPrefix.size());
  if (path.empty()) return Operation::Other;
  const auto routes = trace::routeTable();
  for (std::size_t i = 0; i < std::size_t(Operation::Photo); ++i) {
    const std::string_view route = routes[i].route.substr(kPrefix.size());
    if (route[0] == path[0] && routes[i].method == method && matches(route, path)) return Operation(i);
  }
  return Operation::Other;
}

}  // namespace bm::report
