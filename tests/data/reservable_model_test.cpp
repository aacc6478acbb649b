/*
 * Checks the calendar that records, for each home and night, whether the night can still be
 * reserved. A list of dates forms the window, and initialising the homes gives each of them one
 * entry for each date in it, so the list has to be set first, as SetUp does. Judging, registering
 * and releasing a stay all take its first date and a number of nights. The dates cross a year end
 * and a leap day, where stepping from one day to the next is easiest to get wrong.
 */
#include "data/reservable_model.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "util/dates.h"

namespace bm {
namespace {

using testing_data::home;

class ReservableModelTest : public testing::Test {
 protected:
  // A window that crosses a year end: 2023-12-20 .. 2024-01-18.
  void SetUp() override {
    m_.reservableDateStringList = m_.makeDateListFrom("2023-12-20", 30);
    m_.initHomeReservableDict({home("A"), home("B")});
  }
  ReservableModel m_;
};

TEST_F(ReservableModelTest, WindowAndDaysLeft) {
  const auto& w = m_.reservableDateStringList;
  ASSERT_EQ(w.size(), 30u);
  EXPECT_EQ(w.front(), "2023-12-20");
  EXPECT_EQ(w[11], "2023-12-31");
  EXPECT_EQ(w[12], "2024-01-01");
  EXPECT_EQ(w.back(), "2024-01-18");
  // The map tells how many days of the window are left, the date itself included: 30 on
  // 2023-12-20, 18 on 2024-01-01 at index 12, and 1 on the last day. The cast keeps the
  // subtraction signed.
  for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(m_.dateReservableDatesMap.at(w[i]), 30 - int64_t(i)) << w[i];
  EXPECT_EQ(m_.dateReservableDatesMap.size(), 30u);
}

TEST_F(ReservableModelTest, TodaysWindowStartsOnTheLocalDate) {
  ReservableModel today;
  auto w = today.makeDateListFromToday(30);
  ASSERT_EQ(w.size(), 30u);
  // The test may cross midnight between the two reads; one of the two days must match.
  EXPECT_TRUE(w.front() == localDate() || w.front() == localDate(-1)) << w.front();
  // 29 and not 30, because the first day counts as one of the 30.
  EXPECT_EQ(w.back(), addDays(w.front(), 29));
}

TEST_F(ReservableModelTest, JudgesStaysAgainstTheWindowEnds) {
  const struct {
    const char* home;
    const char* date;
    int64_t nights;
    bool want;
  } cases[] = {
      {"A", "2023-12-20", 3, true},
      {"A", "2024-01-16", 3, true},   // last three nights of the window
      {"A", "2024-01-17", 3, false},  // its third night lies after the window
      {"A", "2024-01-18", 1, true},
      {"A", "2023-12-19", 1, false},  // the day before the window
      {"A", "2023-12-30", 3, true},   // across the year end
      {"Z", "2023-12-20", 1, false},  // a name never seen
      {"Z", "2023-12-20", 0, true},   // no nights: nothing to judge
  };
  // A stay counts by its nights: three from 2024-01-17 are the 17th, 18th and 19th, and the 19th
  // is outside. An unknown home is not reservable, yet 0 nights give true even for such a name.
  for (const auto& c : cases)
    EXPECT_EQ(m_.judgeHomeReservable(c.home, c.date, c.nights), c.want) << c.home << " " << c.date << " " << c.nights;
}

TEST_F(ReservableModelTest, RegisterAndReleaseNightByNight) {
  m_.resiterHomeReserved("A", "2023-12-31", 2);  // 12-31 and 01-01
  // 12-30 itself is free, but one taken night is enough to refuse the whole stay.
  EXPECT_FALSE(m_.judgeHomeReservable("A", "2023-12-30", 2));
  EXPECT_FALSE(m_.judgeHomeReservable("A", "2024-01-01", 1));
  EXPECT_TRUE(m_.judgeHomeReservable("A", "2024-01-02", 1));
  EXPECT_TRUE(m_.judgeHomeReservable("A", "2023-12-30", 1));
  EXPECT_TRUE(m_.judgeHomeReservable("B", "2023-12-31", 2));  // other homes untouched
  // A taken night keeps its entry with the value false; it is not erased.
  EXPECT_FALSE(m_.homeReservableDict.at("A").at("2023-12-31"));

  m_.resiterHomeReserved("A", "2023-12-25", 0);  // no nights: no change
  EXPECT_TRUE(m_.judgeHomeReservable("A", "2023-12-25", 1));

  m_.deleteHomeReserved("A", "2023-12-31", 2);
  // Covers the night before and both released nights.
  EXPECT_TRUE(m_.judgeHomeReservable("A", "2023-12-30", 3));
}

TEST_F(ReservableModelTest, MonthEndsIncludingLeapDay) {
  ReservableModel leap;
  leap.reservableDateStringList = leap.makeDateListFrom("2024-02-20", 30);
  leap.initHomeReservableDict({home("A")});
  EXPECT_EQ(leap.reservableDateStringList[9], "2024-02-29");
  EXPECT_EQ(leap.reservableDateStringList[10], "2024-03-01");
  // The nights are 02-28, 02-29 and 03-01. The checks below also look at the day on either side,
  // so a step that skipped the leap day would take 03-02 as well and fail.
  leap.resiterHomeReserved("A", "2024-02-28", 3);
  for (const char* night : {"2024-02-28", "2024-02-29", "2024-03-01"})
    EXPECT_FALSE(leap.homeReservableDict.at("A").at(night)) << night;
  EXPECT_TRUE(leap.homeReservableDict.at("A").at("2024-03-02"));
  EXPECT_TRUE(leap.homeReservableDict.at("A").at("2024-02-27"));
}

// Initialising a home that is already present resets its nights, so reservations registered before
// are lost. It must therefore not be run for homes whose stays still count.
TEST_F(ReservableModelTest, InitialisingAKnownNameFreesItAgain) {
  m_.resiterHomeReserved("A", "2023-12-20", 3);
  m_.initHomeReservableDict({home("A"), home("C")});
  EXPECT_TRUE(m_.judgeHomeReservable("A", "2023-12-20", 3));
  EXPECT_TRUE(m_.judgeHomeReservable("C", "2024-01-16", 3));
  EXPECT_EQ(m_.homeReservableDict.at("A").size(), 30u);
}

}  // namespace
}  // namespace bm
