// The failure texts of the call procedure and the rules for bots.
#include <functional>

#include "api/activity_endpoints.h"
#include "api/bot_user_agent.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "api_fixture.h"
#include "failure/catalogue.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What a failure must look like.
struct Expect {
  // Exactly compares the whole text. ColonDetail wants the message, a colon and some detail.
  // TimeOut ignores `text` and looks for the time-out message instead, which is why its rows leave
  // `text` empty.
  enum Form { Exactly, ColonDetail, TimeOut } form;
  FailureKind kind;
  std::string text;  // Exactly: the whole text; ColonDetail: the catalogue message before ":"
};

std::string message(CatalogueKind kind) { return std::string(errorLog(kind)); }

// The kind is checked before the text, so the right words under the wrong kind still fail. A form
// that does not match breaks out of the switch to the last line, which shows the failure that
// came.
testing::AssertionResult matches(const Failure& failure, const Expect& e) {
  if (!failure) return testing::AssertionFailure() << "no failure";
  if (failure.kind() != e.kind) return testing::AssertionFailure() << "got: " << failure;
  switch (e.form) {
    case Expect::Exactly:
      if (*failure == e.text) return testing::AssertionSuccess();
      break;
    case Expect::ColonDetail:
      // The size check asks for at least one character after the colon, so a bare "message:" is
      // refused. The time-out message must not appear either: a time-out wrapped as a Response or
      // Body failure would otherwise pass as its detail.
      if (startsWith(*failure, e.text + ":") && failure->size() > e.text.size() + 1 &&
          failure->find(timeOutErrorMsg) == std::string::npos)
        return testing::AssertionSuccess();
      break;
    case Expect::TimeOut:
      // The time-out message may stand anywhere in the text, but the text must not begin with the
      // Response or Body message, since a time-out is passed on without a prefix.
      if (failure->find(timeOutErrorMsg) != std::string::npos &&
          !startsWith(*failure, message(FailureKind::Response)) && !startsWith(*failure, message(FailureKind::Body)))
        return testing::AssertionSuccess();
      break;
  }
  return testing::AssertionFailure() << "got: " << failure;
}

// Goes through the ways a call can fail, one row each: building the request, the exchange, the
// status, the body, decoding and the result flag.
TEST_F(ApiTest, FailureTexts) {
  // The control character \x01 makes the target unusable in a request, which the ASSERT_FALSE
  // below confirms before any row relies on it.
  const std::string badTarget = "/api/v1/reservation_home/\x01";
  auto probe = makeAgent();
  auto built = probe->buildRequest("GET", badTarget);
  ASSERT_FALSE(built.ok());
  // Taken from the builder itself rather than spelled out, so the two request rows check only what
  // the operations do with it: the cancellation puts the Request message and a colon in front, the
  // photo call passes it on bare.
  const std::string buildText = built.failure();

  // Output records shared by the rows. Only the returned failures are judged here, so what a row
  // leaves in them does not matter.
  HomeList homes;
  HomeReservations reservations;
  // The status rows fix how the path is written: the search for 東京都 expects just /api/v1/homes,
  // without its query, while the listing keeps the user's id in /api/v1/user/3/reservation_home.
  const struct {
    const char* name;
    FakeResponse answer;
    std::function<Failure(http::HttpAgent&)> call;
    Expect expect;
  } cases[] = {
      {"request, cancellation", {}, [&](http::HttpAgent& a) { return deleteReservation(a, badTarget); },
       {Expect::Exactly, FailureKind::Request, message(FailureKind::Request) + ":" + buildText}},
      {"request building, GET", {}, [&](http::HttpAgent& a) { return getHomeImage(a, badTarget); },
       {Expect::Exactly, FailureKind::Request, buildText}},
      {"response", {200, {}, "", Misbehaviour::CloseWithoutAnswer},
       [&](http::HttpAgent& a) { return searchHomesWithDate(a, "2021-10-01", "2021-10-02", 1, homes); },
       {Expect::ColonDetail, FailureKind::Response, message(FailureKind::Response)}},
      {"time-out before the answer", {200, {}, "", Misbehaviour::StallBeforeHeaders},
       [&](http::HttpAgent& a) { return reserveHome(a, {"h", "1", "2021-10-01", "2021-10-02", 1}); },
       {Expect::TimeOut, FailureKind::TimeOut, ""}},
      {"status, search names the path alone", {404, {}, "{}"},
       [&](http::HttpAgent& a) { return searchHomes(a, "東京都", "", "", "", 2, homes); },
       {Expect::Exactly, FailureKind::Status, "HTTP Status Error (404):/api/v1/homes"}},
      {"status, listing names the user", {500, {}, ""},
       [&](http::HttpAgent& a) { return searchReservedHome(a, "3", reservations); },
       {Expect::Exactly, FailureKind::Status, "HTTP Status Error (500):/api/v1/user/3/reservation_home"}},
      {"status, ordinary agent refused", {503, {}, ""}, [&](http::HttpAgent& a) { return deleteHomeReservation(a, "42"); },
       {Expect::Exactly, FailureKind::Status, "HTTP Status Error (503):/api/v1/reservation_home/42"}},
      {"status, redirect not followed", {302, {{"Location", "/api/v1/homes"}}, ""},
       [&](http::HttpAgent& a) { return getHomeImage(a, "/img/1"); },
       {Expect::Exactly, FailureKind::Status, "HTTP Status Error (302):/img/1"}},
      {"body", {200, {}, std::string(4000, 'x'), Misbehaviour::ResetMidBody},
       [&](http::HttpAgent& a) { return searchReservedHome(a, "3", reservations); },
       {Expect::ColonDetail, FailureKind::Body, message(FailureKind::Body)}},
      {"time-out in the body", {200, {}, std::string(4000, 'x'), Misbehaviour::StallMidBody},
       [&](http::HttpAgent& a) { return getHomeImage(a, "/img/2"); }, {Expect::TimeOut, FailureKind::TimeOut, ""}},
      {"decode, empty body", {200, {}, ""},
       [&](http::HttpAgent& a) { return searchHomesWithDate(a, "2021-10-01", "2021-10-02", 1, homes); },
       {Expect::ColonDetail, FailureKind::Decode, message(FailureKind::Decode)}},
      {"decode, wrong type", {200, {}, R"({"result":"true"})"},
       [&](http::HttpAgent& a) { return deleteActivityReservation(a, "1"); },
       {Expect::ColonDetail, FailureKind::Decode, message(FailureKind::Decode)}},
      {"result false", {200, {}, R"({"result":false})"},
       [&](http::HttpAgent& a) { return reserveActivity(a, {"a", "1", "2021-10-01", 1}); },
       {Expect::Exactly, FailureKind::Result, message(FailureKind::Result)}},
      {"result missing", {200, {}, "{}"}, [&](http::HttpAgent& a) { return deleteHomeReservation(a, "7"); },
       {Expect::Exactly, FailureKind::Result, message(FailureKind::Result)}},
  };
  for (const auto& c : cases) {
    // Registered anew for the same prefix in each round, so the loop depends on the newest answer
    // taking effect.
    answerAll(c.answer);
    // Two rows stall until the limit passes, so half a second keeps them short against makeAgent's
    // default of ten seconds.
    auto agent = makeAgent("ORB-Agent", 500ms);
    // EXPECT rather than ASSERT, so that one mismatch names its row and the remaining rows still
    // run.
    EXPECT_TRUE(matches(c.call(*agent), c.expect)) << c.name;
  }
}

// The call procedure hands on the transport's own time-out: same kind, same text, nothing in front.
TEST_F(ApiTest, ATimeOutFromTheTransportReachesTheCallerUnchanged) {
  // `stage` is the ending that the transport's text must have, which tells a stall before the
  // headers from one inside the body.
  const struct {
    const char* name;
    Misbehaviour misbehaviour;
    std::string_view stage;
  } cases[] = {{"before the answer", Misbehaviour::StallBeforeHeaders, "(while awaiting headers)"},
               {"in the body", Misbehaviour::StallMidBody, "(while reading body)"}};
  for (const auto& c : cases) {
    answerAll(FakeResponse{200, {}, std::string(4000, 'x'), c.misbehaviour});
    auto transportAgent = makeAgent("ORB-Agent", 300ms);
    auto request = transportAgent->buildRequest("GET", "/img/t");
    ASSERT_TRUE(request.ok()) << request.failure();
    auto response = transportAgent->sendRequest(request.value());
    // Joins the two stages into one result: a failure of sendRequest is carried over as it is,
    // otherwise readBody decides. The checks below can then treat both stalls alike.
    Result<http::Body> body = response ? response->readBody() : Result<http::Body>(response.fail());
    ASSERT_FALSE(body.ok()) << c.name;
    EXPECT_EQ(body.kind(), FailureKind::TimeOut) << c.name << ": " << body.failure();
    EXPECT_TRUE(body.failure().ends_with(c.stage)) << c.name << ": " << body.failure();

    auto apiAgent = makeAgent("ORB-Agent", 300ms);
    // Comparing a Failure with a Fail covers kind and text, so an added prefix fails here as
    // surely as another kind would.
    EXPECT_EQ(getHomeImage(*apiAgent, "/img/t"), body.fail()) << c.name;
  }
}

// Runs eight operations under two bot names, each against a 503 and five other statuses, which
// makes 96 calls. Only the 503 counts as success.
TEST_F(ApiTest, BotsRefusedWith503SucceedEmptyAndOtherwiseFailWithTheBotText) {
  HomeList homes;
  ActivityList activities;
  HomeReservations hr;
  ActivityReservations ar;
  Calendar calendar;
  // `empty` tells whether the operation's record is still unfilled; operations that fill no record
  // simply return true.
  const struct {
    const char* name;
    std::function<Failure(http::HttpAgent&)> call;
    std::function<bool()> empty;
  } operations[] = {
      {"home search", [&](http::HttpAgent& a) { return searchHomesWithLocation(a, "x", 1, homes); },
       [&] { return homes.Count == 0 && homes.Homes.empty(); }},
      {"activity search", [&](http::HttpAgent& a) { return searchActivitiesWithDate(a, "2021-10-01", 1, activities); },
       [&] { return activities.Count == 0 && activities.Activities.empty(); }},
      {"home listing", [&](http::HttpAgent& a) { return searchReservedHome(a, "1", hr); },
       [&] { return hr.Reservations.empty(); }},
      {"activity listing", [&](http::HttpAgent& a) { return searchReservedActivity(a, "1", ar); },
       [&] { return ar.Reservations.empty(); }},
      {"calendar", [&](http::HttpAgent& a) { return getHomeCalendar(a, "h", calendar); },
       [&] { return calendar.Items.empty(); }},
      {"photo", [&](http::HttpAgent& a) { return getActivityImage(a, "/p"); }, [] { return true; }},
      {"home reservation", [&](http::HttpAgent& a) { return reserveHome(a, {}); }, [] { return true; }},
      {"cancellation", [&](http::HttpAgent& a) { return deleteActivityReservation(a, "1"); }, [] { return true; }},
  };
  // Bodies that would fill the records: a refused bot must not read them.
  const std::string full =
      R"({"count":1,"homes":[{}],"activities":[{}],"reservations":[{}],"items":[{}],"result":false})";
  for (const char* bot : {"TRELLIS-BOT", "relayingMachine"}) {
    auto agent = makeAgent(bot);
    for (const auto& op : operations) {
      answerAll(FakeResponse{503, {}, full});
      EXPECT_EQ(op.call(*agent), std::nullopt) << bot << ", " << op.name;
      // No 200 has been served up to this point, so anything found in the shared records would
      // have been read from a refused answer.
      EXPECT_TRUE(op.empty()) << bot << ", " << op.name;
      // 201 and 204 are in the list because a bot's call must fail on them too, although they are
      // success codes in HTTP.
      for (int status : {404, 500, 302, 201, 204}) {
        answerAll(FakeResponse{status, {}, full});
        // The same value is expected for all five statuses, so neither the status nor the path may
        // show in the text.
        EXPECT_EQ(op.call(*agent), catalogueFailure(FailureKind::Bot)) << bot << ", " << op.name << ", " << status;
      }
    }
  }
  // A 200 is handled alike for bots and users.
  auto bot = makeAgent("sleepy-agent");
  // With status 200 the same body is read: its single empty home gives one entry, and its
  // "result":false makes the reservation fail with Result instead of Bot.
  answerAll(FakeResponse{200, {}, full});
  EXPECT_EQ(searchHomesWithLocation(*bot, "x", 1, homes), std::nullopt);
  EXPECT_EQ(homes.Homes.size(), 1u);
  EXPECT_EQ(reserveHome(*bot, {}), catalogueFailure(FailureKind::Result));
}

// Near misses count as ordinary agents: other letter case, a blank before or after, a mere
// beginning of a name, and the empty name.
TEST(BotUserAgent, ExactMatchOnly) {
  for (const char* bot : {"TRELLIS-BOT", "heron-Crawler", "AI-Pomelo", "Quill-scraper", "Marble-Spider",
                          "sleepy-agent", "scraping-lantern", "relayingMachine"})
    EXPECT_TRUE(isContainedInBotUserAgent(bot)) << bot;
  for (const char* other : {"trellis-bot", "TRELLIS-BOT ", " TRELLIS-BOT", "TRELLIS", "", "ORB-Agent", "loadwright"})
    EXPECT_FALSE(isContainedInBotUserAgent(other)) << "'" << other << "'";
}

}  // namespace
}  // namespace bm
