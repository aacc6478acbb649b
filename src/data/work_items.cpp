/*
 * Turns the key lists, calendar and catalogue of a Model into work items. The make functions go
 * through makeDataWith or makeDataInOrder, which take modelLock and call generators that append to
 * a shared output list; the generators do not lock for themselves. Reservations and cancellations
 * shuffle their key list and work from its front, while searches draw only from the date window.
 * An item made from a key carries that key along.
 */
#include "data/work_items.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "config/constants.h"
#include "data/random_source.h"
#include "util/dates.h"

namespace bm {
namespace {

// Null for a name the catalogue does not hold, so callers need a fallback. The pointer refers into
// the catalogue and is good only while that entry stays there.
const Home* findHome(const Catalogue& cat, const std::string& name) {
  const auto it = cat.homeNameHomeMap.find(name);
  return it == cat.homeNameHomeMap.end() ? nullptr : &it->second;
}

}  // namespace

namespace generators {

void reserveHome(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  KeyLists& keys = m.keys;
  ReservableModel& cal = m.reservable;
  keys.unavailableHomeScenarioDataKeysList = checkUnavailableHomeScenarioDataKeysList(keys, cal);
  auto& candidates = keys.homeScenarioDataKeysList;
  candidates = shuffleKeysList(std::move(candidates));
  // Counts every candidate looked at, while `made` counts only items. With dataNum 2 and
  // candidates A, B, C, D of which B is not reservable, the loop ends at visited 3 and made 2: A
  // and C become items, B joins the unavailable list and D stays.
  size_t visited = 0;
  int made = 0;
  for (; visited < candidates.size() && made < dataNum; ++visited) {
    DataKey& key = candidates[visited];
    // Asked per key at the time of use, because an item made earlier in this loop may have
    // registered the same night.
    if (!cal.judgeHomeReservable(key.Name, key.StartDate, 1)) {
      keys.unavailableHomeScenarioDataKeysList.push_back(std::move(key));
      continue;
    }
    const auto left = cal.dateReservableDatesMap.find(key.StartDate);
    // A date missing from the map allows one night. A limit of 3 makes the draw 0 to 2, hence 1 to
    // 3 nights.
    const int64_t limit = minInt(maxNumOfStays, left == cal.dateReservableDatesMap.end() ? 1 : left->second);
    // A stay that does not fit is shortened night by night: a draw of 4 where only 2 fit tries 4,
    // 3, then 2. One night needs no new test, as the check above has already passed it.
    int64_t numOfStays = randomIntn(limit) + 1;
    while (numOfStays > 1 && !cal.judgeHomeReservable(key.Name, key.StartDate, numOfStays)) --numOfStays;

    Data item;
    item.ScenarioNum = scenarioNum;
    auto& h = item.HomeData;
    h.UserID = std::string(userIDList[size_t(randomIntn(userIDList.size()))]);
    item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
    const Home* home = findHome(m.catalogue, key.Name);
    // A home the catalogue lacks gets one person, and its Location and Style stay empty.
    h.NumberOfPeople = randomIntn(home ? home->MaxPeopleNum : 1) + 1;
    if (home) {
      h.Location = home->Location;
      h.Style = home->Style;
    }
    h.StartDate = key.StartDate;
    // One night ends on the day after StartDate, so EndDate is the day after the last night.
    h.EndDate = addDays(key.StartDate, numOfStays);
    h.NumOfStays = numOfStays;
    h.HomeName = key.Name;
    // Has to come before the key is moved away below, since it still reads the name and date. The
    // drawn number of nights goes into HomeData, not into item.Key.
    cal.resiterHomeReserved(key.Name, key.StartDate, numOfStays);
    item.Key = std::move(key);
    out.push_back(std::move(item));
    ++made;
  }
  // Every visited key has been moved from, either into an item or into the unavailable list, so
  // exactly this prefix must go.
  candidates.erase(candidates.begin(), candidates.begin() + ptrdiff_t(visited));
}

// Changes the key list only; the nights stay registered in the calendar.
void deleteHomeReservation(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  auto& reserved = m.keys.homeScenarioReservedDataKeysList;
  reserved = shuffleKeysList(std::move(reserved));
  // Clamped before the cast: a dataNum of -1 would otherwise become a huge size_t and use up the
  // whole list.
  const size_t used = std::min(reserved.size(), size_t(std::max(dataNum, 0)));
  for (size_t i = 0; i < used; ++i) {
    Data item;
    item.ScenarioNum = scenarioNum;
    item.HomeData.UserID = reserved[i].UserID;
    item.HomeData.StartDate = reserved[i].StartDate;
    item.HomeData.NumOfStays = reserved[i].NumOfStays;
    item.HomeData.HomeName = reserved[i].Name;
    item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
    // Moved last, because the fields above are copied out of it.
    item.Key = std::move(reserved[i]);
    out.push_back(std::move(item));
  }
  reserved.erase(reserved.begin(), reserved.begin() + ptrdiff_t(used));
}

// Keys are copied rather than taken, so a later batch can hand out the same activity and date
// again.
void reserveActivity(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  auto& keys = m.keys.activityScenarioDataKeysList;
  const auto& activities = m.catalogue.activityNameActivityMap;
  keys = shuffleKeysList(std::move(keys));
  const size_t count = std::min(keys.size(), size_t(std::max(dataNum, 0)));
  for (size_t i = 0; i < count; ++i) {
    const DataKey& key = keys[i];
    Data item;
    item.ScenarioNum = scenarioNum;
    auto& a = item.ActivityData;
    a.UserID = std::string(userIDList[size_t(randomIntn(userIDList.size()))]);
    item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
    const auto found = activities.find(key.Name);
    const bool known = found != activities.end();
    // With a maximum of 4 the result is 1 to 4 people; an unknown activity gets 1 and no Location.
    a.NumberOfPeople = randomIntn(known ? found->second.MaxPeopleNum : 1) + 1;
    if (known) a.Location = found->second.Location;
    a.Date = key.StartDate;
    a.ActivityName = key.Name;
    item.Key = key;
    out.push_back(std::move(item));
  }
}

// Equal keys (one user holding the same activity on the same date twice) are never handed out in one
// batch: two cancellations running at once would both pick the same reservation and one would be refused.
// A skipped key stays in the list for a later batch.
void deleteActivityReservation(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  auto& reserved = m.keys.activityScenarioReservedDataKeysList;
  reserved = shuffleKeysList(std::move(reserved));
  std::vector<DataKey> kept;
  std::unordered_set<std::string> taken;
  // Counted from the present size because `out` may already hold other generators' items: with 5
  // there and dataNum 3, this one stops at 8.
  const size_t limit = out.size() + size_t(std::max(dataNum, 0));
  for (DataKey& key : reserved) {
    // The size test comes first, so once the batch is full no more keys are recorded. The line
    // breaks keep the fields apart, so "ab" with "c" differs from "a" with "bc". Keys X, X, Y with
    // dataNum 3 give only two items, and one X is kept.
    if (out.size() >= limit ||
        !taken.insert(key.UserID + '\n' + key.StartDate + '\n' + key.Name).second) {
      kept.push_back(std::move(key));
      continue;
    }
    Data item;
    item.ScenarioNum = scenarioNum;
    item.ActivityData.UserID = key.UserID;
    item.ActivityData.Date = key.StartDate;
    item.ActivityData.ActivityName = key.Name;
    item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
    item.Key = std::move(key);
    out.push_back(std::move(item));
  }
  // Holds the skipped duplicates and the keys beyond the limit, in shuffled order.
  reserved = std::move(kept);
}

void searchHomes(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  const auto& window = m.reservable.reservableDateStringList;
  for (int i = 0; i < dataNum; ++i) {
    Data item;
    item.ScenarioNum = scenarioNum;
    // Drawn even when the window is empty; the index is then unused and the item goes out without
    // dates.
    const int64_t d = randomIntn(int64_t(window.size()));
    const int64_t stays = randomIntn(maxNumOfStays) + 1;
    item.UserAgent = std::string(botUserAgentList[size_t(randomIntn(botUserAgentList.size()))]);
    if (!window.empty()) {
      item.HomeData.StartDate = window[size_t(d)];
      item.HomeData.EndDate = addDays(item.HomeData.StartDate, stays);  // may lie after the window
    }
    out.push_back(std::move(item));
  }
}

void searchActivities(Model& m, std::vector<Data>& out, ScenarioNum scenarioNum, int dataNum) {
  const auto& window = m.reservable.reservableDateStringList;
  for (int i = 0; i < dataNum; ++i) {
    Data item;
    item.ScenarioNum = scenarioNum;
    const int64_t d = randomIntn(int64_t(window.size()));
    item.UserAgent = std::string(botUserAgentList[size_t(randomIntn(botUserAgentList.size()))]);
    if (!window.empty()) item.ActivityData.Date = window[size_t(d)];
    out.push_back(std::move(item));
  }
}

}  // namespace generators

std::vector<Data> makeDataInOrder(Model& m, std::span<const GeneratorCall> calls) {
  std::vector<Data> all;
  {
    // The block ends the lock before the shuffle, which works on the local list and needs nothing
    // from the model.
    std::lock_guard lock(m.modelLock);
    for (const GeneratorCall& c : calls) c.generate(m, all, c.scenarioNum, c.dataNum);
  }
  return shuffleDataList(std::move(all));
}

std::vector<Data> makeDataWith(Model& m, Generator generate, ScenarioNum scenarioNum, int dataNum) {
  std::lock_guard lock(m.modelLock);
  std::vector<Data> out;
  generate(m, out, scenarioNum, dataNum);
  return out;
}

std::vector<Data> makeDataScenarioReserveHome(Model& m, ScenarioNum scenarioNum, int dataNum) {
  return makeDataWith(m, generators::reserveHome, scenarioNum, dataNum);
}

std::vector<Data> makeDataScenarioDeleteHomeReservation(Model& m, ScenarioNum scenarioNum, int dataNum) {
  return makeDataWith(m, generators::deleteHomeReservation, scenarioNum, dataNum);
}

std::vector<Data> makeDataScenarioReserveActivity(Model& m, ScenarioNum scenarioNum, int dataNum) {
  return makeDataWith(m, generators::reserveActivity, scenarioNum, dataNum);
}

std::vector<Data> makeDataScenarioDeleteActivityReservation(Model& m, ScenarioNum scenarioNum, int dataNum) {
  return makeDataWith(m, generators::deleteActivityReservation, scenarioNum, dataNum);
}

// Fixes the scenario itself, where the makers above take it from their caller.
std::vector<Data> makeDataScenario41(Model& m, int dataNum) {
  return makeDataWith(m, generators::searchHomes, ScenarioNum::SearchHomes, dataNum);
}

std::vector<Data> makeDataScenario42(Model& m, int dataNum) {
  return makeDataWith(m, generators::searchActivities, ScenarioNum::SearchActivities, dataNum);
}

// Taken by value so that a caller can move its list in; returning the parameter moves it out again
// without copying items.
std::vector<Data> shuffleDataList(std::vector<Data> givenDataList) {
  randomSource().reseedFromClock();
  randomSource().shuffle(givenDataList);
  return givenDataList;
}

}  // namespace bm
