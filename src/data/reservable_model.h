#pragma once
// Which home is free on which night, over a window of days that starts on the day the run starts.
// Every read and write of homeReservableDict happens under the model lock (see model.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/records.h"

namespace bm {

int64_t minInt(int64_t a, int64_t b);

class ReservableModel {
 public:
  std::vector<std::string> reservableDateStringList;
  // Window date → window dates left from it, itself included (caps stay lengths).
  std::unordered_map<std::string, int64_t> dateReservableDatesMap;
  // Home name → date → free. A missing name or date counts as reserved.
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> homeReservableDict;

  // The window of `reservableDays` dates from today's local date; also fills dateReservableDatesMap.
  std::vector<std::string> makeDateListFromToday(int64_t reservableDays);
  // The same from a given first date (YYYY-MM-DD).
  std::vector<std::string> makeDateListFrom(std::string_view firstDate, int64_t reservableDays);

  // Every window night of every listed home becomes free (also for names already known).
  void initHomeReservableDict(const std::vector<Home>& homeList);
  // "resiter" is the required spelling of this name.
  void resiterHomeReserved(const std::string& homeName, std::string_view date, int64_t numOfStays);
  void deleteHomeReserved(const std::string& homeName, std::string_view date, int64_t numOfStays);
  // True when every night of the stay is known and free.
  bool judgeHomeReservable(const std::string& homeName, std::string_view date, int64_t numOfStays) const;

 private:
  void setNights(const std::string& homeName, std::string_view date, int64_t numOfStays, bool free);
};

}  // namespace bm
