#pragma once
// The API records exchanged with the target. Home and Activity are also the catalogue rows.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/text.h"

namespace bm {

// The memory that a decoded list's texts view: the answer's body, and an arena for the texts that had to be
// unescaped or repaired. It is each list's first member, so it is destroyed after the texts. Assignment never
// lets it go before the texts that used it: a copy keeps the old memory (the copied texts own theirs), a move
// swaps it into the source, whose old elements are gone by the time the source is.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) noexcept {}  // copied texts own their bytes
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(const TextArena&) noexcept { return *this; }
  TextArena& operator=(TextArena&& other) noexcept {
    held_.swap(other.held_);
    return *this;
  }
  bool operator==(const TextArena&) const { return true; }  // where texts live is no part of a value

  // Starts over for a list decoded from `body`, which its texts may view.
  void renew(std::shared_ptr<const std::string> body);
  // A copy of `text` that lives as long as this memory.
  std::string_view keep(std::string_view text);

 private:
  struct Held;
  std::shared_ptr<Held> held_;
};

struct Home {
  Text ID;
  Text Name;
  Text Address;
  Text Location;
  int64_t MaxPeopleNum = 0;
  Text Description;
  Text CatchPhrase;
  Text Attribute;
  Text Style;
  int64_t Price = 0;
  Text Photo1, Photo2, Photo3, Photo4, Photo5;
  double Rate = 0;
  Text OwnerID;
  bool operator==(const Home&) const = default;
};

struct Activity {
  Text ID;
  Text Name;
  Text Address;
  Text Location;
  int64_t MaxPeopleNum = 0;
  Text Description;
  Text CatchPhrase;
  Text Attribute;
  Text Category;
  int64_t Price = 0;
  Text Photo1, Photo2, Photo3, Photo4, Photo5;
  double Rate = 0;
  Text OwnerID;
  bool operator==(const Activity&) const = default;
};

struct HomeList {
  TextArena arena;
  int64_t Count = 0;
  std::vector<Home> Homes;
  bool operator==(const HomeList&) const = default;
};

struct ActivityList {
  TextArena arena;
  int64_t Count = 0;
  std::vector<Activity> Activities;
  bool operator==(const ActivityList&) const = default;
};

struct HomeReservation {
  Text ReserveID;
  Text StartDate;
  Text EndDate;
  int64_t NumberOfPeople = 0;
  Home ReserveHome;
  bool operator==(const HomeReservation&) const = default;
};

struct HomeReservations {
  TextArena arena;
  std::vector<HomeReservation> Reservations;
  bool operator==(const HomeReservations&) const = default;
};

struct ActivityReservation {
  Text ReserveID;
  Text Date;  // "reserve_date" on the wire
  int64_t NumberOfPeople = 0;
  Activity ReserveActivity;
  bool operator==(const ActivityReservation&) const = default;
};

struct ActivityReservations {
  TextArena arena;
  std::vector<ActivityReservation> Reservations;
  bool operator==(const ActivityReservations&) const = default;
};

struct ReservingHome {
  std::string HomeID;
  std::string UserID;
  std::string StartDate;
  std::string EndDate;
  int64_t NumberOfPeople = 0;
  bool operator==(const ReservingHome&) const = default;
};

struct ReservingActivity {
  std::string ActivityID;
  std::string UserID;
  std::string Date;
  int64_t NumberOfPeople = 0;
  bool operator==(const ReservingActivity&) const = default;
};

struct ApiResult {
  bool Result = false;
  bool operator==(const ApiResult&) const = default;
};

struct CalendarDateItem {
  std::string Date;
  bool Available = false;
  bool operator==(const CalendarDateItem&) const = default;
};

struct Calendar {
  std::vector<CalendarDateItem> Items;
  bool operator==(const Calendar&) const = default;
};

struct Initialize {
  int64_t ReservableDays = 0;
  bool operator==(const Initialize&) const = default;
};

struct ServerInfo {
  std::string Language;
  bool operator==(const ServerInfo&) const = default;
};

struct PostDataResult {
  int64_t Count = 0;
  bool operator==(const PostDataResult&) const = default;
};

}  // namespace bm
