#pragma once
// The five scenario key lists: the run's belief about which stays may still be reserved and which
// reservations the target holds. Guarded by the model lock (see model.h).
#include <string>
#include <vector>

#include "data/reservable_model.h"
#include "data/work_item.h"
#include "models/records.h"

namespace bm {

struct KeyLists {
  std::vector<DataKey> homeScenarioDataKeysList;             // candidates: StartDate, Name
  std::vector<DataKey> unavailableHomeScenarioDataKeysList;  // candidates whose start night was taken
  std::vector<DataKey> homeScenarioReservedDataKeysList;     // held home stays: all four fields
  std::vector<DataKey> activityScenarioDataKeysList;         // every activity on every window date
  std::vector<DataKey> activityScenarioReservedDataKeysList; // held activity reservations
};

// `keyList` followed by one key per home (list order) and window date (window order).
std::vector<DataKey> makeHomeScenarioKeysList(std::vector<DataKey> keyList, const std::vector<Home>& homeList,
                                              const std::vector<std::string>& reservableDateStringList);
std::vector<DataKey> makeActivityScenarioKeysList(std::vector<DataKey> keyList,
                                                  const std::vector<Activity>& activityList,
                                                  const std::vector<std::string>& reservableDateStringList);

// Appends the set-aside candidates whose start night is free again to the candidates; returns the rest,
// which the caller stores as the new set-aside list.
std::vector<DataKey> checkUnavailableHomeScenarioDataKeysList(KeyLists& keys, const ReservableModel& reservable);

// Reseeds the process-wide generator from the clock, then permutes the list.
std::vector<DataKey> shuffleKeysList(std::vector<DataKey> givenKeysList);

}  // namespace bm
