#pragma once
// The run's whole belief about the target: the catalogue, the reservable calendar and the key lists.
// modelLock guards the key lists and homeReservableDict: the generators hold it for their whole run and
// manageKey for its whole body. The catalogue changes only between levels, when no task runs.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalogue.h"
#include "data/key_lists.h"
#include "data/reservable_model.h"

namespace bm {

struct Model {
  Catalogue catalogue;
  ReservableModel reservable;
  KeyLists keys;
  std::mutex modelLock;
};

// Builds the model at the start of a run from the initial catalogue files under `dataPath`: loads both
// files, builds the window from `firstDate` (empty: today's local date), the calendar, the maps and the
// key lists. Any catalogue failure ends the process.
void prepareModel(Model& m, std::string_view dataPath, std::string_view firstDate = {});
// The same from records already loaded.
void buildModel(Model& m, std::vector<Home> homeList, std::vector<Activity> activityList,
                std::string_view firstDate = {});

// Adds the homes of an uploaded file: loads it as additionalHomeList, frees their window nights,
// registers them by name and appends their candidate keys. Any catalogue failure ends the process.
void addAdditionalHomes(Model& m, const std::string& filePath);
// The same from records already loaded.
void addHomeList(Model& m, std::vector<Home> homeList);

}  // namespace bm
