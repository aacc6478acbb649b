#pragma once
// The API records exchanged with the target. Home and Activity are also the catalogue rows.
#include <cstdint>
#include <string>
#include <vector>

namespace bm {

struct Home {
  std::string ID;
  std::string Name;
  std::string Address;
  std::string Location;
  int64_t MaxPeopleNum = 0;
  std::string Description;
  std::string CatchPhrase;
  std::string Attribute;
  std::string Style;
  int64_t Price = 0;
  std::string Photo1, Photo2, Photo3, Photo4, Photo5;
  double Rate = 0;
  std::string OwnerID;
  bool operator==(const Home&) const = default;
};

struct Activity {
  std::string ID;
  std::string Name;
  std::string Address;
  std::string Location;
  int64_t MaxPeopleNum = 0;
  std::string Description;
  std::string CatchPhrase;
  std::string Attribute;
  std::string Category;
  int64_t Price = 0;
  std::string Photo1, Photo2, Photo3, Photo4, Photo5;
  double Rate = 0;
  std::string OwnerID;
  bool operator==(const Activity&) const = default;
};

struct HomeList {
  int64_t Count = 0;
  std::vector<Home> Homes;
  bool operator==(const HomeList&) const = default;
};

struct ActivityList {
  int64_t Count = 0;
  std::vector<Activity> Activities;
  bool operator==(const ActivityList&) const = default;
};

struct HomeReservation {
  std::string ReserveID;
  std::string StartDate;
  std::string EndDate;
  int64_t NumberOfPeople = 0;
  Home ReserveHome;
  bool operator==(const HomeReservation&) const = default;
};

struct HomeReservations {
  std::vector<HomeReservation> Reservations;
  bool operator==(const HomeReservations&) const = default;
};

struct ActivityReservation {
  std::string ReserveID;
  std::string Date;  // "reserve_date" on the wire
  int64_t NumberOfPeople = 0;
  Activity ReserveActivity;
  bool operator==(const ActivityReservation&) const = default;
};

struct ActivityReservations {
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
