/*
 * Plain value types that the generators fill for one scenario run, with at most one of the two
 * payloads filled per item.
 */
#pragma once
// One work item and the key it carries: everything one scenario run needs.
#include <cstdint>
#include <string>

#include "config/scenario_num.h"

namespace bm {

// Shared by homes and activities, so Name holds either kind of name; the activity generators never
// read NumOfStays.
struct DataKey {
  std::string UserID;
  std::string StartDate;
  int64_t NumOfStays = 0;
  std::string Name;
  bool operator==(const DataKey&) const = default;
};

struct HomeData {
  std::string Location;
  std::string Style;
  std::string UserID;
  std::string StartDate;
  std::string EndDate;
  int64_t NumOfStays = 0;
  int64_t NumberOfPeople = 0;
  std::string HomeName;
  bool operator==(const HomeData&) const = default;
};

struct ActivityData {
  std::string Location;
  std::string UserID;
  std::string Date;
  int64_t NumberOfPeople = 0;
  std::string ActivityName;
  bool operator==(const ActivityData&) const = default;
};

// The search generators leave Key empty.
struct Data {
  bm::ScenarioNum ScenarioNum{};
  bm::HomeData HomeData;
  bm::ActivityData ActivityData;
  std::string UserAgent;
  DataKey Key;
  bool operator==(const Data&) const = default;
};

}  // namespace bm
