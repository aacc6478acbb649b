/*
 * Keeps the window of dates and a free-or-taken flag per home and night. The window must be made
 * before homes are initialised, since initialising marks the nights listed in it. Reserving and
 * releasing share one writer that differs only in the flag, and the judgement reads the same flags
 * without adding entries. The callers hold the lock.
 */
#include "data/reservable_model.h"

#include "util/dates.h"

namespace bm {

int64_t minInt(int64_t a, int64_t b) { return a < b ? a : b; }

std::vector<std::string> ReservableModel::makeDateListFromToday(int64_t reservableDays) {
  return makeDateListFrom(localDate(), reservableDays);  // the local time is read once
}

std::vector<std::string> ReservableModel::makeDateListFrom(std::string_view firstDate, int64_t reservableDays) {
  std::vector<std::string> list;
  // A negative count cast straight to size_t would ask for an enormous reservation, so it is
  // clamped to zero.
  list.reserve(size_t(reservableDays > 0 ? reservableDays : 0));
  for (int64_t i = 0; i < reservableDays; ++i) {
    std::string date = addDays(firstDate, i);
    // With a window of 5 days the first date maps to 5 and the last to 1.
    dateReservableDatesMap[date] = reservableDays - i;
    list.push_back(std::move(date));
  }
  return list;
}

void ReservableModel::initHomeReservableDict(const std::vector<Home>& homeList) {
  for (const auto& home : homeList) {
    auto& nights = homeReservableDict[std::string(home.Name)];
    for (const auto& date : reservableDateStringList) nights[date] = true;
  }
}

void ReservableModel::setNights(const std::string& homeName, std::string_view date, int64_t numOfStays, bool free) {
  // Leaves before operator[] below, which would otherwise create an empty entry for an unknown
  // home.
  if (numOfStays <= 0) return;
  auto& nights = homeReservableDict[homeName];
  // The start date is the first night: 3 nights from 2024-05-30 set 30 May, 31 May and 1 June.
  for (int64_t i = 0; i < numOfStays; ++i) nights[addDays(date, i)] = free;
}

void ReservableModel::resiterHomeReserved(const std::string& homeName, std::string_view date, int64_t numOfStays) {
  setNights(homeName, date, numOfStays, false);
}

void ReservableModel::deleteHomeReserved(const std::string& homeName, std::string_view date, int64_t numOfStays) {
  setNights(homeName, date, numOfStays, true);
}

bool ReservableModel::judgeHomeReservable(const std::string& homeName, std::string_view date,
                                          int64_t numOfStays) const {
  // A stay without nights is free by definition, even for an unknown home.
  if (numOfStays <= 0) return true;
  const auto home = homeReservableDict.find(homeName);
  if (home == homeReservableDict.end()) return false;
  for (int64_t i = 0; i < numOfStays; ++i) {
    const auto night = home->second.find(addDays(date, i));
    if (night == home->second.end() || !night->second) return false;
  }
  return true;
}

}  // namespace bm
