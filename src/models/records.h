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
};

struct ActivityList {
  int64_t Count = 0;
  std::vector<Activity> Activities;
};

struct HomeReservation {
  std::string ReserveID;
  std::string StartDate;
  std::string EndDate;
  int64_t NumberOfPeople = 0;
  Home ReserveHome;
};

struct HomeReservations {
  std::vector<HomeReservation> Reservations;
};

struct ActivityReservation {
  std::string ReserveID;
  std::string Date;  // "reserve_date" on the wire
  int64_t NumberOfPeople = 0;
  Activity ReserveActivity;
};

struct ActivityReservations {
  std::vector<ActivityReservation> Reservations;
};

struct ReservingHome {
  std::string HomeID;
  std::string UserID;
  std::string StartDate;
  std::string EndDate;
  int64_t NumberOfPeople = 0;
};

struct ReservingActivity {
  std::string ActivityID;
  std::string UserID;
  std::string Date;
  int64_t NumberOfPeople = 0;
};

struct ApiResult {
  bool Result = false;
};

struct CalendarDateItem {
  std::string Date;
  bool Available = false;
};

struct Calendar {
  std::vector<CalendarDateItem> Items;
};

struct Initialize {
  int64_t ReservableDays = 0;
};

struct ServerInfo {
  std::string Language;
};

struct PostDataResult {
  int64_t Count = 0;
};

}  // namespace bm
