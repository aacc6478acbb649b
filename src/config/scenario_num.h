#pragma once
// The scenarios by number. The number is the value: it is what the task lines print, and its tens group the
// flows (1x homes, 2x activities, 4x bot browsing). Everything else known about a scenario is its row in
// the scenario table (scenario/registry.h).
#include <set>

namespace bm {

enum class ScenarioNum : int {
  ReserveHomeWithDate = 11,
  ReserveHomeWithLocationAndDate = 12,
  ReserveHomeWithStyle = 13,
  DeleteHomeReservation = 14,
  ReserveActivityWithDate = 21,
  ReserveActivityWithLocationAndDate = 22,
  DeleteActivityReservation = 23,
  SearchHomes = 41,
  SearchActivities = 42,
};

constexpr int numberOf(ScenarioNum n) { return static_cast<int>(n); }

// A choice of scenarios, such as the development switches select.
using ScenarioSet = std::set<ScenarioNum>;

}  // namespace bm
