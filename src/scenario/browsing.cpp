// Scenarios 41 and 42: bots that run eleven searches of randomly chosen forms and look at no content.
#include "api/activity_endpoints.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "models/contains.h"
#include "data/random_source.h"
#include "scenario/registry.h"
#include "scenario/steps.h"

namespace bm {
namespace {

constexpr int kSearchesPerVisit = 11;
constexpr std::string_view kTokyo = "東京都";
constexpr std::string_view kKanagawa = "神奈川県";

// Picks one of five forms: the dates alone, then either prefecture with dates, then either
// without. `default` takes 4 and whatever else comes, so a search is sent for any k. The list is
// dropped on return; the caller learns only whether the search failed.
Failure searchHomesByForm(http::HttpAgent& agent, int k, const HomeData& h) {
  HomeList homes;
  switch (k) {
    case 0: return searchHomesWithDate(agent, h.StartDate, h.EndDate, h.NumberOfPeople, homes);
    case 1: return searchHomesWithLocationAndDate(agent, kTokyo, h.StartDate, h.EndDate, h.NumberOfPeople, homes);
    case 2: return searchHomesWithLocationAndDate(agent, kKanagawa, h.StartDate, h.EndDate, h.NumberOfPeople, homes);
    case 3: return searchHomesWithLocation(agent, kTokyo, h.NumberOfPeople, homes);
    default: return searchHomesWithLocation(agent, kKanagawa, h.NumberOfPeople, homes);
  }
}

// Keeps the same order of forms as searchHomesByForm, with a single date in place of a start and
// an end.
Failure searchActivitiesByForm(http::HttpAgent& agent, int k, const ActivityData& a) {
  ActivityList activities;
  switch (k) {
    case 0: return searchActivitiesWithDate(agent, a.Date, a.NumberOfPeople, activities);
    case 1: return searchActivitiesWithLocationAndDate(agent, kTokyo, a.Date, a.NumberOfPeople, activities);
    case 2: return searchActivitiesWithLocationAndDate(agent, kKanagawa, a.Date, a.NumberOfPeople, activities);
    case 3: return searchActivitiesWithLocation(agent, kTokyo, a.NumberOfPeople, activities);
    default: return searchActivitiesWithLocation(agent, kKanagawa, a.NumberOfPeople, activities);
  }
}

}  // namespace

ScenarioResult scenario41SearchHomes(http::HttpAgent& givenAgent, Data data) {
  ScenarioResult result;
  givenAgent.setName(data.UserAgent);
  // The form is drawn anew each turn, so one may come up several times in a visit. The 5 is the
  // number of forms in the switch and has to change with it. The first failing search ends the
  // visit before setBot.
  for (int i = 0; i < kSearchesPerVisit; ++i)
    if (auto err = searchHomesByForm(givenAgent, randomIntn(5), data.HomeData)) return failed(result, std::move(err));
  result.setBot();
  return result;
}

ScenarioResult scenario42SearchActivities(http::HttpAgent& givenAgent, Data data) {
  ScenarioResult result;
  givenAgent.setName(data.UserAgent);
  for (int i = 0; i < kSearchesPerVisit; ++i)
    if (auto err = searchActivitiesByForm(givenAgent, randomIntn(5), data.ActivityData))
      return failed(result, std::move(err));
  // Ends with setBot where the reserving and cancelling scenarios call setTrue.
  result.setBot();
  return result;
}

}  // namespace bm
