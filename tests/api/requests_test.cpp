// What each operation puts on the wire, and what it makes of a good answer.
#include <functional>

#include "api/activity_endpoints.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "api_fixture.h"

namespace bm {
namespace {

using test::FakeRequest;
using test::FakeResponse;

// Each row pairs one call with the exact request it must send. The rows share one agent and one
// set of records, and the lambdas capture them by reference, so those locals have to outlive the
// loop. Only the returned Failure and the request are checked here; what lands in the records is
// left to the next test.
TEST_F(ApiTest, RequestsOnTheWire) {
  // One body answers searches, reservations, cancellations, photos and calendars alike. It has no
  // homes, activities, reservations or items member, so the rows also show that a missing list is
  // not a Failure.
  answerAll(FakeResponse{200, {}, R"({"result":true})"});
  auto agent = makeAgent();
  auto& a = *agent;
  HomeList homes;
  ActivityList activities;
  HomeReservations homeReservations;
  ActivityReservations activityReservations;
  Calendar calendar;
  // The UTF-8 bytes of 東京都, percent-encoded, three bytes to a character: 東 is E6 9D B1, 京 is E4 BA
  // AC, 都 is E9 83 BD.
  const char* tokyo = "%E6%9D%B1%E4%BA%AC%E9%83%BD";
  // Targets are compared as whole strings, so the order of parameters counts: they stand sorted by
  // name, whatever the order of the arguments. Values are form-encoded, so "a b~c/" becomes
  // "a+b~c%2F". A home search leaves out empty criteria and a count of 0, while an activity search
  // by location still sends number_of_people=0. Ids go into the path unescaped: "h/1" keeps its
  // slash. Reservation bodies are compared as text too, so the order of their members is fixed.
  const struct {
    const char* name;
    std::function<Failure()> call;
    std::string method;
    std::string target;
    std::string body;
    // True for the cancellations as well: a DELETE announces JSON although its body is empty.
    bool json;  // Content-Type application/json
  } cases[] = {
      {"home search, every criterion",
       [&] { return searchHomes(a, "東京都", "a b~c/", "2021-10-01", "2021-10-03", 2, homes); }, "GET",
       std::string("/api/v1/homes?end_date=2021-10-03&location=") + tokyo +
           "&number_of_people=2&start_date=2021-10-01&style=a+b~c%2F",
       "", false},
      {"home search, nothing given", [&] { return searchHomes(a, "", "", "", "", 0, homes); }, "GET",
       "/api/v1/homes", "", false},
      {"home search by date", [&] { return searchHomesWithDate(a, "2021-10-01", "2021-10-03", 2, homes); }, "GET",
       "/api/v1/homes?end_date=2021-10-03&number_of_people=2&start_date=2021-10-01", "", false},
      {"home search by location, 0 people", [&] { return searchHomesWithLocation(a, "New York", 0, homes); },
       "GET", "/api/v1/homes?location=New+York", "", false},
      {"home search by location and date",
       [&] { return searchHomesWithLocationAndDate(a, "東京都", "2021-10-01", "2021-10-03", 2, homes); }, "GET",
       std::string("/api/v1/homes?end_date=2021-10-03&location=") + tokyo +
           "&number_of_people=2&start_date=2021-10-01",
       "", false},
      {"home search by style", [&] { return searchHomesWithStyle(a, "洋室", 3, homes); }, "GET",
       "/api/v1/homes?number_of_people=3&style=%E6%B4%8B%E5%AE%A4", "", false},
      {"activity search, every criterion",
       [&] { return searchActivities(a, "神奈川県", "2021-10-02", 1, activities); }, "GET",
       "/api/v1/activities?date=2021-10-02&location=%E7%A5%9E%E5%A5%88%E5%B7%9D%E7%9C%8C&number_of_people=1", "",
       false},
      {"activity search by date", [&] { return searchActivitiesWithDate(a, "2021-10-02", 2, activities); }, "GET",
       "/api/v1/activities?date=2021-10-02&number_of_people=2", "", false},
      {"activity search by location, 0 people",
       [&] { return searchActivitiesWithLocation(a, "x", 0, activities); }, "GET",
       "/api/v1/activities?location=x&number_of_people=0", "", false},
      {"activity search by location and date",
       [&] { return searchActivitiesWithLocationAndDate(a, "y", "2021-10-05", 4, activities); }, "GET",
       "/api/v1/activities?date=2021-10-05&location=y&number_of_people=4", "", false},
      {"home photo", [&] { return getHomeImage(a, "/api/v1/home/h1/image/1?v=2"); }, "GET",
       "/api/v1/home/h1/image/1?v=2", "", false},
      {"activity photo", [&] { return getActivityImage(a, "/api/v1/activity/a1/image/5"); }, "GET",
       "/api/v1/activity/a1/image/5", "", false},
      {"home reservation", [&] { return reserveHome(a, {"h1", "7", "2021-10-01", "2021-10-03", 2}); }, "POST",
       "/api/v1/reservation_home",
       R"({"home_id":"h1","user_id":"7","start_date":"2021-10-01","end_date":"2021-10-03","number_of_people":2})",
       true},
      {"activity reservation", [&] { return reserveActivity(a, {"a1", "7", "2021-10-02", 3}); }, "POST",
       "/api/v1/reservation_activity", R"({"activity_id":"a1","user_id":"7","date":"2021-10-02","number_of_people":3})",
       true},
      {"home reservations of a user", [&] { return searchReservedHome(a, "3", homeReservations); }, "GET",
       "/api/v1/user/3/reservation_home", "", false},
      {"activity reservations of a user", [&] { return searchReservedActivity(a, "10", activityReservations); },
       "GET", "/api/v1/user/10/reservation_activity", "", false},
      {"cancel any target", [&] { return deleteReservation(a, "/x/y"); }, "DELETE", "/x/y", "", true},
      {"cancel a home reservation", [&] { return deleteHomeReservation(a, "42"); }, "DELETE",
       "/api/v1/reservation_home/42", "", true},
      {"cancel an activity reservation", [&] { return deleteActivityReservation(a, "43"); }, "DELETE",
       "/api/v1/reservation_activity/43", "", true},
      {"calendar of any target", [&] { return getCalendar(a, "/cal", calendar); }, "GET", "/cal", "", false},
      {"home calendar, id with a slash", [&] { return getHomeCalendar(a, "h/1", calendar); }, "GET",
       "/api/v1/home/h/1/calendar", "", false},
  };
  for (const auto& c : cases) {
    // The target's count runs on through all rows, so each row measures its own growth.
    const std::size_t before = target_.requestCount();
    Failure failure = c.call();
    // A wrong verdict does not end the test, so the request behind it is still compared.
    EXPECT_EQ(failure, std::nullopt) << c.name;
    // Exactly one request per call: a repeated or additional one fails here. With none sent,
    // lastRequest() would hand back an earlier row's request, hence the ASSERT.
    ASSERT_EQ(target_.requestCount(), before + 1) << c.name;
    FakeRequest r = lastRequest();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    // The header lookup gives a null pointer for an absent header, which lets the test tell "not
    // sent" from "sent empty".
    const std::string* type = r.header("Content-Type");
    if (c.json) {
      // Has to stop the test, because the next line reads through the pointer.
      ASSERT_NE(type, nullptr) << c.name;
      EXPECT_EQ(*type, "application/json") << c.name;
    } else {
      EXPECT_EQ(type, nullptr) << c.name;
    }
    EXPECT_EQ(*r.header("User-Agent"), "ORB-Agent") << c.name;
  }
}

// Handlers are registered by path alone, yet they answer searches that carry a query string. Each
// answer holds just a few members, so the decoders also have to accept records with the others
// left out.
TEST_F(ApiTest, GoodAnswersDecodeIntoTheRecords) {
  target_.on("GET", "/api/v1/homes", [](const FakeRequest&) {
    // The text after the closing brace is deliberate: decoding takes the first JSON value and does
    // not fail on what follows it.
    return FakeResponse{200, {}, R"({"count":1,"homes":[{"id":"h1","name":"海","price":100,"rate":4.5}]} trailing)"};
  });
  target_.on("GET", "/api/v1/activities", [](const FakeRequest&) {
    return FakeResponse{200, {}, R"({"count":1,"activities":[{"id":"a1","category":"山"}]})"};
  });
  target_.on("GET", "/api/v1/user/1/reservation_home", [](const FakeRequest&) {
    // The home is an object nested in the reservation, and its name has to arrive in
    // ReserveHome.Name.
    return FakeResponse{200, {}, R"({"reservations":[{"reserve_id":"r1","start_date":"2021-10-01","reserve_home":{"name":"海"}}]})"};
  });
  target_.on("GET", "/api/v1/user/1/reservation_activity", [](const FakeRequest&) {
    // The member is called reserve_date on the wire but lands in the field Date.
    return FakeResponse{200, {}, R"({"reservations":[{"reserve_id":"r2","reserve_date":"2021-10-02"}]})"};
  });
  target_.on("GET", "/api/v1/home/h1/calendar", [](const FakeRequest&) {
    return FakeResponse{200, {}, R"({"items":[{"date":"2021-10-01","available":true}]})"};
  });
  auto agent = makeAgent();

  HomeList homes;
  ASSERT_EQ(searchHomesWithDate(*agent, "2021-10-01", "2021-10-02", 1, homes), std::nullopt);
  // The size is asserted before the first element is read, here and for the other lists, since
  // indexing an empty vector is undefined.
  ASSERT_EQ(homes.Homes.size(), 1u);
  EXPECT_EQ(homes.Count, 1);
  EXPECT_EQ(homes.Homes[0].Name, "海");
  // 4.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(homes.Homes[0].Rate, 4.5);

  ActivityList activities;
  ASSERT_EQ(searchActivitiesWithDate(*agent, "2021-10-01", 1, activities), std::nullopt);
  ASSERT_EQ(activities.Activities.size(), 1u);
  EXPECT_EQ(activities.Activities[0].Category, "山");

  HomeReservations hr;
  ASSERT_EQ(searchReservedHome(*agent, "1", hr), std::nullopt);
  ASSERT_EQ(hr.Reservations.size(), 1u);
  EXPECT_EQ(hr.Reservations[0].ReserveHome.Name, "海");

  ActivityReservations ar;
  ASSERT_EQ(searchReservedActivity(*agent, "1", ar), std::nullopt);
  ASSERT_EQ(ar.Reservations.size(), 1u);
  EXPECT_EQ(ar.Reservations[0].Date, "2021-10-02");

  Calendar calendar;
  ASSERT_EQ(getHomeCalendar(*agent, "h1", calendar), std::nullopt);
  ASSERT_EQ(calendar.Items.size(), 1u);
  EXPECT_TRUE(calendar.Items[0].Available);

  // A record the caller passes in holds only what this answer says.
  homes.Homes.resize(5);
  // Registering the same route again replaces its earlier answer. The list now holds the decoded
  // home and four default ones, and "{}" names no homes, so the list can only end up empty if the
  // search clears the record first. Decoding over the old contents would leave five.
  target_.on("GET", "/api/v1/homes", [](const FakeRequest&) { return FakeResponse{200, {}, "{}"}; });
  ASSERT_EQ(searchHomesWithDate(*agent, "2021-10-01", "2021-10-02", 1, homes), std::nullopt);
  EXPECT_TRUE(homes.Homes.empty());
}

// The photo calls take no record to fill, so the body has no say in the verdict.
TEST_F(ApiTest, PhotoSucceedsOnAnyOkBody) {
  auto agent = makeAgent();
  // The bodies are empty, 11 bytes that no JSON parser accepts, and 200,000 bytes, for an answer
  // far larger than the others here. The size printed on a failure (0, 11 or 200000) tells which
  // one it was.
  for (std::string body : {std::string(), std::string("\xFF\xD8 not json"), std::string(200000, 'p')}) {
    answerAll(FakeResponse{200, {{"Content-Type", "image/png"}}, body});
    EXPECT_EQ(getHomeImage(*agent, "/img"), std::nullopt) << body.size();
    EXPECT_EQ(getActivityImage(*agent, "/img"), std::nullopt) << body.size();
  }
}

}  // namespace
}  // namespace bm
