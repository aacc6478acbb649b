/*
 * Pins down the lookups made over listings: a home or activity by name, a reservation's ID by name
 * and start date, and whether a calendar covers a stay. The records are built by hand and handed
 * straight to the lookups. The day difference is tested on its own as well, since the length of a
 * stay decides how many free calendar items it needs.
 */
#include "models/contains.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

Home named(std::string id, std::string name) {
  Home h;
  h.ID = std::move(id);
  h.Name = std::move(name);
  return h;
}

TEST(Contains, HomeAndActivityFindTheFirstByName) {
  HomeList list{{}, 3, {named("1", "海"), named("2", "山"), named("3", "山")}};
  const Home* found = containsHome(list, "山");
  // Compares addresses: the result points into the list itself, at the earlier of the two equal
  // names, so it is good only as long as the list's elements stay where they are.
  EXPECT_EQ(found, &list.Homes[1]);
  EXPECT_FALSE(containsHome(list, "川"));
  EXPECT_FALSE(containsHome(list, ""));
  EXPECT_FALSE(containsHome(HomeList{}, "海"));

  Activity a;
  a.ID = "a1";
  a.Name = "Fishing";
  ActivityList activities{{}, 1, {a}};
  EXPECT_EQ(containsActivity(activities, "Fishing")->ID, "a1");
  EXPECT_FALSE(containsActivity(activities, "fishing"));  // case matters
}

TEST(Contains, ReservationsMatchNameAndStartOnly) {
  HomeReservations homes;
  // r2 and r3 share name and start date and differ in end date and head count, so the first in
  // list order is the answer.
  homes.Reservations.push_back({"r1", "2021-10-01", "2021-10-03", 2, named("h1", "海")});
  homes.Reservations.push_back({"r2", "2021-10-05", "2021-10-09", 4, named("h1", "海")});
  homes.Reservations.push_back({"r3", "2021-10-05", "2021-10-06", 1, named("h1", "海")});
  EXPECT_EQ(containsReservation(homes, "海", "2021-10-05"), "r2");
  // This day lies within r1's stay, but only the start date is compared.
  EXPECT_EQ(containsReservation(homes, "海", "2021-10-02"), std::nullopt);
  EXPECT_EQ(containsReservation(homes, "山", "2021-10-01"), std::nullopt);

  ActivityReservations acts;
  ActivityReservation r;
  r.ReserveID = "x";
  r.Date = "2021-10-02";
  r.ReserveActivity.Name = "釣り";
  acts.Reservations.push_back(r);
  EXPECT_EQ(containsReservation(acts, "釣り", "2021-10-02"), "x");
  EXPECT_EQ(containsReservation(acts, "釣り", "2021-10-03"), std::nullopt);
  acts.Reservations[0].Date.clear();  // a listing that used "date" instead of "reserve_date"
  EXPECT_EQ(containsReservation(acts, "釣り", "2021-10-02"), std::nullopt);
}

// The result is signed, end minus start. The last two cases cross a year's end and a leap day:
// from 28 February 2024 over the 29th to 1 March is 2.
TEST(Contains, SubDays) {
  EXPECT_EQ(subDays("2021-10-01", "2021-10-04"), 3);
  EXPECT_EQ(subDays("2021-10-01", "2021-10-01"), 0);
  EXPECT_EQ(subDays("2021-10-04", "2021-10-01"), -3);
  EXPECT_EQ(subDays("2021-12-30", "2022-01-02"), 3);
  EXPECT_EQ(subDays("2024-02-28", "2024-03-01"), 2);
}

// The stay runs from start up to but not including end, so 1 to 4 October needs three free items
// and a taken 4 October does no harm. Items are counted, not matched night by night: 1, 1 and 3
// October make three and pass, though the 2nd is missing. With zero or negative nights nothing is
// needed, and even an empty calendar passes.
TEST(Contains, DatesCountAvailableItemsOfTheStay) {
  auto cal = [](std::vector<CalendarDateItem> items) { return Calendar{std::move(items)}; };
  const struct {
    const char* name;
    Calendar calendar;
    const char* start;
    const char* end;
    bool want;
  } cases[] = {
      {"no nights, no items", cal({}), "2021-10-01", "2021-10-01", true},
      {"end before start", cal({}), "2021-10-04", "2021-10-01", true},
      {"three nights free, departure taken",
       cal({{"2021-10-01", true}, {"2021-10-02", true}, {"2021-10-03", true}, {"2021-10-04", false}}), "2021-10-01",
       "2021-10-04", true},
      {"one night missing", cal({{"2021-10-01", true}, {"2021-10-03", true}}), "2021-10-01", "2021-10-04", false},
      {"one night taken", cal({{"2021-10-01", true}, {"2021-10-02", false}, {"2021-10-03", true}}), "2021-10-01",
       "2021-10-04", false},
      {"repeated available date stands in for a missing one",
       cal({{"2021-10-01", true}, {"2021-10-01", true}, {"2021-10-03", true}}), "2021-10-01", "2021-10-04", true},
      {"dates outside the stay ignored", cal({{"2021-09-30", true}, {"2021-10-04", true}, {"2021-10-01", true}}),
       "2021-10-01", "2021-10-02", true},
      {"empty calendar, one night", cal({}), "2021-10-01", "2021-10-02", false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsDates(c.calendar, c.start, c.end), c.want) << c.name;
}

}  // namespace
}  // namespace bm
