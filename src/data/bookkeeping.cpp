/*
 * Puts a finished work item's key back on a list according to the scenario's kind and outcome.
 * Held stays are keyed by the request data with its user and length, candidates by name and start
 * date alone, so a key changes shape as it moves between the home lists.
 */
#include "data/bookkeeping.h"

namespace bm {
namespace {

DataKey stayKey(const Data& d) {
  return DataKey{d.HomeData.UserID, d.HomeData.StartDate, d.HomeData.NumOfStays, d.HomeData.HomeName};
}

// User and length are blanked because a candidate belongs to nobody yet.
DataKey candidateKey(const Data& d) { return DataKey{"", d.Key.StartDate, 0, d.Key.Name}; }

DataKey activityReservationKey(const Data& d) {
  return DataKey{d.ActivityData.UserID, d.ActivityData.Date, 0, d.ActivityData.ActivityName};
}

}  // namespace

void manageKey(Model& m, KeyUse use, const Data& data, const Failure& err) {
  std::lock_guard lock(m.modelLock);
  auto& keys = m.keys;
  const bool success = !err.has_value();
  switch (use) {
    case KeyUse::ReserveHome:
      // A failed reservation leaves its nights registered: nothing tells whether the target took them.
      if (success)
        keys.homeScenarioReservedDataKeysList.push_back(stayKey(data));
      else
        keys.homeScenarioDataKeysList.push_back(candidateKey(data));
      break;
    case KeyUse::CancelHome:
      if (success) {
        // Freeing the nights and returning the candidate happen under one lock, so no other holder
        // of modelLock sees the candidate back while its nights are still taken.
        m.reservable.deleteHomeReserved(data.Key.Name, data.Key.StartDate, data.Key.NumOfStays);
        keys.homeScenarioDataKeysList.push_back(candidateKey(data));
      } else {
        keys.homeScenarioReservedDataKeysList.push_back(stayKey(data));
      }
      break;
    case KeyUse::ReserveActivity:
      // Unlike homes, activities have no candidate list here: a failed reservation or a successful
      // cancellation adds nothing.
      if (success) keys.activityScenarioReservedDataKeysList.push_back(activityReservationKey(data));
      break;
    case KeyUse::CancelActivity:
      if (!success) keys.activityScenarioReservedDataKeysList.push_back(activityReservationKey(data));
      break;
    case KeyUse::None:
      break;
  }
}

}  // namespace bm
