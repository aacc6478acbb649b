/*
 * Builds one constant table per record, giving for each JSON key its kind and a function that
 * finds the member inside a record, plus a set of type-erased operations on a std::vector of that
 * record. A decoder or encoder obtains a table through opsOf and then works on plain void
 * pointers, following `inner` into nested records and lists. Tables stand in dependency order,
 * because an outer one takes the address of its inner one. Nothing here changes at run time: the
 * position kept between key lookups is the caller's `hint`.
 */
#include "models/record_fields.h"

#include <type_traits>
#include <vector>

#include "models/records.h"

namespace bm::json_fields {
namespace {

// Appends at most one element, so `index` may be at most the current size: with two elements,
// index 2 appends the third, while index 4 would still append just one and point past the end.
template <class T>
void* elementOf(void* list, std::size_t index) {
  auto& v = *static_cast<std::vector<T>*>(list);
  // A later duplicate key decodes into the elements already there, as the reference decoder does.
  if (index >= v.size()) v.emplace_back();
  // This pointer holds until the list next grows beyond its capacity, which moves the elements.
  return &v[index];
}

// The way to drop a leftover tail, since elementOf never shrinks a list: if three elements are
// there and a second list under the same key brings one, the other two stay until a resize to 1.
// Growing adds default records.
template <class T>
void resizeTo(void* list, std::size_t count) {
  static_cast<std::vector<T>*>(list)->resize(count);
}

// A text member's kind follows its type, so the decoder and encoder never take one for the other.
template <class M>
constexpr FieldKind kindFor(FieldKind declared) {
  // Home::ID is a bm::Text, so its declared Text becomes PlaceText; ReservingHome::HomeID is a
  // std::string and stays Text. storeText picks its cast from the kind alone, so a wrong kind
  // would treat one class's memory as the other's.
  return declared == FieldKind::Text && std::is_same_v<M, Text> ? FieldKind::PlaceText : declared;
}

// The lambda captures nothing, so it converts to a plain function pointer and the table can be
// constexpr. Its cast is unchecked: `r` must point to a T. Only text kinds are adjusted to the
// member's type; Int, Real and Flag must be declared to match an int64_t, double or bool member by
// hand.
#define BM_FIELD(T, key, kind, member, inner)                                                              \
  FieldDef {                                                                                               \
    key, kindFor<decltype(T::member)>(FieldKind::kind), [](void* r) -> void* { return &static_cast<T*>(r)->member; }, \
        inner                                                                                              \
  }
// The hint reads Count when it is called, so it is the announced number only if "count" was
// decoded before the list; otherwise it is whatever the record held, 0 in a fresh one. The value
// is raw: announcedRoom turns -1 into 0 and 5000 into 1024.
#define BM_COUNTED_LIST(T, key, member, inner)                                                         \
  FieldDef {                                                                                            \
    key, FieldKind::List, [](void* r) -> void* { return &static_cast<T*>(r)->member; }, inner,          \
        [](const void* r) -> int64_t { return static_cast<const T*>(r)->Count; }                        \
  }

// Home and Activity share 16 of their 17 keys and differ in the ninth, which is passed in as a
// whole entry to keep its place in the encoding order.
#define BM_PLACE_FIELDS(T, ninth)                                                                              \
  BM_FIELD(T, "id", Text, ID, nullptr), BM_FIELD(T, "name", Text, Name, nullptr),                              \
      BM_FIELD(T, "address", Text, Address, nullptr), BM_FIELD(T, "location", Text, Location, nullptr),        \
      BM_FIELD(T, "max_people_num", Int, MaxPeopleNum, nullptr),                                               \
      BM_FIELD(T, "description", Text, Description, nullptr),                                                  \
      BM_FIELD(T, "catch_phrase", Text, CatchPhrase, nullptr), BM_FIELD(T, "attribute", Text, Attribute, nullptr), \
      ninth, BM_FIELD(T, "price", Int, Price, nullptr), BM_FIELD(T, "photo_1", Text, Photo1, nullptr),         \
      BM_FIELD(T, "photo_2", Text, Photo2, nullptr), BM_FIELD(T, "photo_3", Text, Photo3, nullptr),            \
      BM_FIELD(T, "photo_4", Text, Photo4, nullptr), BM_FIELD(T, "photo_5", Text, Photo5, nullptr),            \
      BM_FIELD(T, "rate", Real, Rate, nullptr), BM_FIELD(T, "owner_id", Text, OwnerID, nullptr)

// Changes capacity only, so elementOf still sees the old size and appends from there.
template <class T>
void reserveFor(void* list, std::size_t count) {
  static_cast<std::vector<T>*>(list)->reserve(count);
}

template <class T>
std::size_t sizeOf(const void* list) {
  return static_cast<const std::vector<T>*>(list)->size();
}

// Unlike elementOf this never appends, so `index` must be below the size.
template <class T>
const void* at(const void* list, std::size_t index) {
  return &(*static_cast<const std::vector<T>*>(list))[index];
}

// The initialisers follow the member order of RecordOps. resize and reserve have the same
// signature, so swapping them would still compile. `fields` is only viewed, so the array must live
// as long as the table.
template <class T>
constexpr RecordOps makeOps(std::string_view name, std::span<const FieldDef> fields) {
  return RecordOps{name, fields, &elementOf<T>, &resizeTo<T>, &reserveFor<T>, &sizeOf<T>, &at<T>, sizeof(T)};
}

constexpr FieldDef kHomeFields[] = {BM_PLACE_FIELDS(Home, BM_FIELD(Home, "style", Text, Style, nullptr))};
constexpr RecordOps kHome = makeOps<Home>("Home", kHomeFields);

constexpr FieldDef kActivityFields[] = {
    BM_PLACE_FIELDS(Activity, BM_FIELD(Activity, "category", Text, Category, nullptr))};
constexpr RecordOps kActivity = makeOps<Activity>("Activity", kActivityFields);

constexpr FieldDef kHomeListFields[] = {BM_FIELD(HomeList, "count", Int, Count, nullptr),
                                        BM_COUNTED_LIST(HomeList, "homes", Homes, &kHome)};
constexpr RecordOps kHomeList = makeOps<HomeList>("HomeList", kHomeListFields);

constexpr FieldDef kActivityListFields[] = {BM_FIELD(ActivityList, "count", Int, Count, nullptr),
                                            BM_COUNTED_LIST(ActivityList, "activities", Activities, &kActivity)};
constexpr RecordOps kActivityList = makeOps<ActivityList>("ActivityList", kActivityListFields);

// The nested Home is stored by value, so its entry's address function yields the Home itself,
// ready to be used with kHome.
constexpr FieldDef kHomeReservationFields[] = {
    BM_FIELD(HomeReservation, "reserve_id", Text, ReserveID, nullptr),
    BM_FIELD(HomeReservation, "start_date", Text, StartDate, nullptr),
    BM_FIELD(HomeReservation, "end_date", Text, EndDate, nullptr),
    BM_FIELD(HomeReservation, "number_of_people", Int, NumberOfPeople, nullptr),
    BM_FIELD(HomeReservation, "reserve_home", Record, ReserveHome, &kHome)};
constexpr RecordOps kHomeReservation = makeOps<HomeReservation>("HomeReservation", kHomeReservationFields);

// This record has no Count, so the entry's sizeHint stays null and must be tested before it is
// called.
constexpr FieldDef kHomeReservationsFields[] = {
    BM_FIELD(HomeReservations, "reservations", List, Reservations, &kHomeReservation)};
constexpr RecordOps kHomeReservations = makeOps<HomeReservations>("HomeReservations", kHomeReservationsFields);

constexpr FieldDef kActivityReservationFields[] = {
    BM_FIELD(ActivityReservation, "reserve_id", Text, ReserveID, nullptr),
    BM_FIELD(ActivityReservation, "reserve_date", Text, Date, nullptr),
    BM_FIELD(ActivityReservation, "number_of_people", Int, NumberOfPeople, nullptr),
    BM_FIELD(ActivityReservation, "reserve_activity", Record, ReserveActivity, &kActivity)};
constexpr RecordOps kActivityReservation =
    makeOps<ActivityReservation>("ActivityReservation", kActivityReservationFields);

constexpr FieldDef kActivityReservationsFields[] = {
    BM_FIELD(ActivityReservations, "reservations", List, Reservations, &kActivityReservation)};
constexpr RecordOps kActivityReservations =
    makeOps<ActivityReservations>("ActivityReservations", kActivityReservationsFields);

constexpr FieldDef kApiResultFields[] = {BM_FIELD(ApiResult, "result", Flag, Result, nullptr)};
constexpr RecordOps kApiResult = makeOps<ApiResult>("ApiResult", kApiResultFields);

constexpr FieldDef kCalendarDateItemFields[] = {BM_FIELD(CalendarDateItem, "date", Text, Date, nullptr),
                                                BM_FIELD(CalendarDateItem, "available", Flag, Available, nullptr)};
constexpr RecordOps kCalendarDateItem = makeOps<CalendarDateItem>("CalendarDateItem", kCalendarDateItemFields);

constexpr FieldDef kCalendarFields[] = {BM_FIELD(Calendar, "items", List, Items, &kCalendarDateItem)};
constexpr RecordOps kCalendar = makeOps<Calendar>("Calendar", kCalendarFields);

constexpr FieldDef kServerInfoFields[] = {BM_FIELD(ServerInfo, "language", Text, Language, nullptr)};
constexpr RecordOps kServerInfo = makeOps<ServerInfo>("ServerInfo", kServerInfoFields);

constexpr FieldDef kPostDataResultFields[] = {BM_FIELD(PostDataResult, "count", Int, Count, nullptr)};
constexpr RecordOps kPostDataResult = makeOps<PostDataResult>("PostDataResult", kPostDataResultFields);

constexpr FieldDef kReservingHomeFields[] = {BM_FIELD(ReservingHome, "home_id", Text, HomeID, nullptr),
                                             BM_FIELD(ReservingHome, "user_id", Text, UserID, nullptr),
                                             BM_FIELD(ReservingHome, "start_date", Text, StartDate, nullptr),
                                             BM_FIELD(ReservingHome, "end_date", Text, EndDate, nullptr),
                                             BM_FIELD(ReservingHome, "number_of_people", Int, NumberOfPeople,
                                                      nullptr)};
constexpr RecordOps kReservingHome = makeOps<ReservingHome>("ReservingHome", kReservingHomeFields);

constexpr FieldDef kReservingActivityFields[] = {
    BM_FIELD(ReservingActivity, "activity_id", Text, ActivityID, nullptr),
    BM_FIELD(ReservingActivity, "user_id", Text, UserID, nullptr),
    BM_FIELD(ReservingActivity, "date", Text, Date, nullptr),
    BM_FIELD(ReservingActivity, "number_of_people", Int, NumberOfPeople, nullptr)};
constexpr RecordOps kReservingActivity = makeOps<ReservingActivity>("ReservingActivity", kReservingActivityFields);

constexpr FieldDef kInitializeFields[] = {BM_FIELD(Initialize, "reservable_days", Int, ReservableDays, nullptr)};
constexpr RecordOps kInitialize = makeOps<Initialize>("Initialize", kInitializeFields);

#undef BM_PLACE_FIELDS
#undef BM_COUNTED_LIST
#undef BM_FIELD

// Folds only A to Z, so "ID" equals "id", but '@' and '`' stay different although they too are 32
// apart. Bytes outside ASCII must match exactly.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// An exact match anywhere in the table wins over a case-insensitive one. In kHomeReservation with
// hint 1, "end_date" fails at index 1, matches at 2 and leaves the hint at 3.
const FieldDef* findFieldScan(const RecordOps& ops, std::string_view key, std::size_t& hint) {
  if (const FieldDef* exact = findExact(ops, hint, [key](const FieldDef& d) { return sameKey(d.key, key); }))
    return exact;
  const std::size_t n = ops.fields.size();
  // Starts at the front whatever the hint: "COUNT" in kHomeList matches index 0 and sets the hint
  // to 1.
  for (std::size_t i = 0; i < n; ++i) {
    if (asciiEqualFold(ops.fields[i].key, key)) {
      // May equal the table's size after the last field; findField checks for that and findExact
      // wraps to 0.
      hint = i + 1;
      return &ops.fields[i];
    }
  }
  // The hint is untouched on a miss, so an unknown key between two known ones does not lose the
  // place.
  return nullptr;
}

// The tables are local to this file, so these specialisations are the way to them from elsewhere.
// The header declares the template without a body; a record used without a line here fails at link
// time.
template <> const RecordOps& opsOf<Home>() { return kHome; }
template <> const RecordOps& opsOf<Activity>() { return kActivity; }
template <> const RecordOps& opsOf<HomeList>() { return kHomeList; }
template <> const RecordOps& opsOf<ActivityList>() { return kActivityList; }
template <> const RecordOps& opsOf<HomeReservation>() { return kHomeReservation; }
template <> const RecordOps& opsOf<HomeReservations>() { return kHomeReservations; }
template <> const RecordOps& opsOf<ActivityReservation>() { return kActivityReservation; }
template <> const RecordOps& opsOf<ActivityReservations>() { return kActivityReservations; }
template <> const RecordOps& opsOf<ApiResult>() { return kApiResult; }
template <> const RecordOps& opsOf<CalendarDateItem>() { return kCalendarDateItem; }
template <> const RecordOps& opsOf<Calendar>() { return kCalendar; }
template <> const RecordOps& opsOf<ServerInfo>() { return kServerInfo; }
template <> const RecordOps& opsOf<PostDataResult>() { return kPostDataResult; }
template <> const RecordOps& opsOf<ReservingHome>() { return kReservingHome; }
template <> const RecordOps& opsOf<ReservingActivity>() { return kReservingActivity; }
template <> const RecordOps& opsOf<Initialize>() { return kInitialize; }

}  // namespace bm::json_fields
