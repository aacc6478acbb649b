#include "data/work_items.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "config/constants.h"
#include "data/random_source.h"
#include "util/dates.h"

namespace bm {
namespace {

// The generators proper; the caller holds modelLock.
class Generators {
 public:
  explicit Generators(Model& m) : keys_(m.keys), cal_(m.reservable), cat_(m.catalogue) {}

  void reserveHome(std::vector<Data>& out, int scenarioNum, int dataNum) {
    keys_.unavailableHomeScenarioDataKeysList = checkUnavailableHomeScenarioDataKeysList(keys_, cal_);
    auto& candidates = keys_.homeScenarioDataKeysList;
    candidates = shuffleKeysList(std::move(candidates));
    size_t visited = 0;
    int made = 0;
    for (; visited < candidates.size() && made < dataNum; ++visited) {
      DataKey& key = candidates[visited];
      if (!cal_.judgeHomeReservable(key.Name, key.StartDate, 1)) {
        keys_.unavailableHomeScenarioDataKeysList.push_back(std::move(key));
        continue;
      }
      const auto left = cal_.dateReservableDatesMap.find(key.StartDate);
      const int64_t limit = minInt(maxNumOfStays, left == cal_.dateReservableDatesMap.end() ? 1 : left->second);
      int64_t numOfStays = randomIntn(limit) + 1;
      while (numOfStays > 1 && !cal_.judgeHomeReservable(key.Name, key.StartDate, numOfStays)) --numOfStays;

      Data item;
      item.ScenarioNum = scenarioNum;
      auto& h = item.HomeData;
      h.UserID = std::string(userIDList[size_t(randomIntn(userIDList.size()))]);
      item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
      const Home* home = findHome(key.Name);
      h.NumberOfPeople = randomIntn(home ? home->MaxPeopleNum : 1) + 1;
      if (home) {
        h.Location = home->Location;
        h.Style = home->Style;
      }
      h.StartDate = key.StartDate;
      h.EndDate = addDays(key.StartDate, numOfStays);
      h.NumOfStays = numOfStays;
      h.HomeName = key.Name;
      cal_.resiterHomeReserved(key.Name, key.StartDate, numOfStays);
      item.Key = std::move(key);
      out.push_back(std::move(item));
      ++made;
    }
    candidates.erase(candidates.begin(), candidates.begin() + ptrdiff_t(visited));
  }

  void deleteHomeReservation(std::vector<Data>& out, int scenarioNum, int dataNum) {
    auto& reserved = keys_.homeScenarioReservedDataKeysList;
    reserved = shuffleKeysList(std::move(reserved));
    const size_t used = std::min(reserved.size(), size_t(std::max(dataNum, 0)));
    for (size_t i = 0; i < used; ++i) {
      Data item;
      item.ScenarioNum = scenarioNum;
      item.HomeData.UserID = reserved[i].UserID;
      item.HomeData.StartDate = reserved[i].StartDate;
      item.HomeData.NumOfStays = reserved[i].NumOfStays;
      item.HomeData.HomeName = reserved[i].Name;
      item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
      item.Key = std::move(reserved[i]);
      out.push_back(std::move(item));
    }
    reserved.erase(reserved.begin(), reserved.begin() + ptrdiff_t(used));
  }

  void reserveActivity(std::vector<Data>& out, int scenarioNum, int dataNum) {
    auto& keys = keys_.activityScenarioDataKeysList;
    keys = shuffleKeysList(std::move(keys));
    const size_t count = std::min(keys.size(), size_t(std::max(dataNum, 0)));
    for (size_t i = 0; i < count; ++i) {
      const DataKey& key = keys[i];
      Data item;
      item.ScenarioNum = scenarioNum;
      auto& a = item.ActivityData;
      a.UserID = std::string(userIDList[size_t(randomIntn(userIDList.size()))]);
      item.UserAgent = std::string(userAgentList[size_t(randomIntn(userAgentList.size()))]);
      const auto found = cat_.activityNameActivityMap.find(key.Name);
      const bool known = found != cat_.activityNameActivityMap.end();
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
  void deleteActivityReservation(std::vector<Data>& out, int scenarioNum, int dataNum) {
    auto& reserved = keys_.activityScenarioReservedDataKeysList;
    reserved = shuffleKeysList(std::move(reserved));
    std::vector<DataKey> kept;
    std::unordered_set<std::string> taken;
    const size_t limit = out.size() + size_t(std::max(dataNum, 0));
    for (DataKey& key : reserved) {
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
    reserved = std::move(kept);
  }

  void browseHomes(std::vector<Data>& out, int dataNum) {
    const auto& window = cal_.reservableDateStringList;
    for (int i = 0; i < dataNum; ++i) {
      Data item;
      item.ScenarioNum = 41;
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

  void browseActivities(std::vector<Data>& out, int dataNum) {
    const auto& window = cal_.reservableDateStringList;
    for (int i = 0; i < dataNum; ++i) {
      Data item;
      item.ScenarioNum = 42;
      const int64_t d = randomIntn(int64_t(window.size()));
      item.UserAgent = std::string(botUserAgentList[size_t(randomIntn(botUserAgentList.size()))]);
      if (!window.empty()) item.ActivityData.Date = window[size_t(d)];
      out.push_back(std::move(item));
    }
  }

 private:
  const Home* findHome(const std::string& name) const {
    const auto it = cat_.homeNameHomeMap.find(name);
    return it == cat_.homeNameHomeMap.end() ? nullptr : &it->second;
  }

  KeyLists& keys_;
  ReservableModel& cal_;
  Catalogue& cat_;
};

using Step = void (*)(Generators&, std::vector<Data>&, int scenarioNum, int dataNum);

Step stepFor(int scenarioNum) {
  switch (scenarioNum) {
    case 11: case 12: case 13:
      return [](Generators& g, std::vector<Data>& out, int n, int q) { g.reserveHome(out, n, q); };
    case 14:
      return [](Generators& g, std::vector<Data>& out, int n, int q) { g.deleteHomeReservation(out, n, q); };
    case 21: case 22:
      return [](Generators& g, std::vector<Data>& out, int n, int q) { g.reserveActivity(out, n, q); };
    case 23:
      return [](Generators& g, std::vector<Data>& out, int n, int q) { g.deleteActivityReservation(out, n, q); };
    case 41:
      return [](Generators& g, std::vector<Data>& out, int, int q) { g.browseHomes(out, q); };
    case 42:
      return [](Generators& g, std::vector<Data>& out, int, int q) { g.browseActivities(out, q); };
    default:
      return nullptr;
  }
}

template <class Body>
std::vector<Data> locked(Model& m, Body body) {
  std::lock_guard lock(m.modelLock);
  Generators g(m);
  std::vector<Data> out;
  body(g, out);
  return out;
}

}  // namespace

std::vector<Data> makeDataByQuota(Model& m, const std::map<int, int>& quota) {
  std::vector<Data> all;
  {
    std::lock_guard lock(m.modelLock);
    Generators g(m);
    for (int scenarioNum : kScenarioOrder) {
      const auto q = quota.find(scenarioNum);
      // Every generator runs, quota 0 included: the home one still takes back set-aside candidates.
      stepFor(scenarioNum)(g, all, scenarioNum, q == quota.end() ? 0 : q->second);
    }
  }
  return shuffleDataList(std::move(all));
}

std::vector<Data> makeData(Model& m, int currentLevel) {
  const auto& table = numOfTasksByLevel();
  const int row = std::clamp(currentLevel, 0, int(table.size()) - 1);
  return makeDataByQuota(m, table[size_t(row)]);
}

std::vector<Data> makeDataScenarioReserveHome(Model& m, int scenarioNum, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) { g.reserveHome(out, scenarioNum, dataNum); });
}

std::vector<Data> makeDataScenarioDeleteHomeReservation(Model& m, int scenarioNum, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) { g.deleteHomeReservation(out, scenarioNum, dataNum); });
}

std::vector<Data> makeDataScenarioReserveActivity(Model& m, int scenarioNum, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) { g.reserveActivity(out, scenarioNum, dataNum); });
}

std::vector<Data> makeDataScenarioDeleteActivityReservation(Model& m, int scenarioNum, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) {
    g.deleteActivityReservation(out, scenarioNum, dataNum);
  });
}

std::vector<Data> makeDataScenario41(Model& m, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) { g.browseHomes(out, dataNum); });
}

std::vector<Data> makeDataScenario42(Model& m, int dataNum) {
  return locked(m, [&](Generators& g, std::vector<Data>& out) { g.browseActivities(out, dataNum); });
}

std::vector<Data> shuffleDataList(std::vector<Data> givenDataList) {
  randomSource().reseedFromClock();
  randomSource().shuffle(givenDataList);
  return givenDataList;
}

}  // namespace bm
