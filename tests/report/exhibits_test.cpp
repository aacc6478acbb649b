// Exhibits of failing visits: what a visit through the agent leaves behind, the check it names, the curl
// line of each request, and the bounds that hold whatever the target sends.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

#include "api/calendar_endpoints.h"
#include "api/home_endpoints.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "http/transport.h"
#include "report/recording/curl_line.h"
#include "report/recording/exhibits.h"
#include "report/recording/recorder.h"
#include "support/fake_target.h"
#include "trace/visit.h"

namespace bm::report {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Starts from an empty object, so whatever the tests find in it was put there by the recorder.
json::object reportOf(const Recorder& recorder) {
  json::object report;
  recorder.fill(report, {});
  return report;
}

// A visit as the runs make one: begun, its calls through the agent, ended with the failure the record counts,
// then counted.
template <class Calls>
void visit(Recorder& recorder, http::HttpAgent& agent, const Data& item, Calls calls) {
  // Scenario 11 is the one the recorders in these tests are given the name s11 for; the exhibit
  // shows that name, not the number.
  VisitRecord record(&recorder, -1, 11, &item);
  // The agent holds a bare pointer to a record that lives only in this function. It is cleared
  // once the calls are done, because the same agent goes on to serve later visits.
  agent.setVisit(&record);
  Failure failure = calls(record);
  agent.setVisit(nullptr);
  recorder.visitEnded(record, failure);
  recorder.visitCounted(record, !failure, false, failure);
}

TEST(CurlLine, RepliesTheRequestAsTheAgentSentIt) {
  struct Case {
    std::string_view method, url, headers, body, line;
  };
  // Headers arrive as one "Name: value" per line, each ended by a newline. Inside single quotes
  // the shell has no escape, so O'Hara becomes O'\''Hara: the quote is closed, an escaped one is
  // added, and a new one is opened. GET needs no -X, being what curl sends by default.
  const Case cases[] = {
      {"GET", "http://h:1/a?b=1&c=2", "User-Agent: ua\n", "", "curl -i 'http://h:1/a?b=1&c=2' -H 'User-Agent: ua'"},
      {"DELETE", "http://h:1/r/7", "", "", "curl -i -X DELETE 'http://h:1/r/7'"},
      // Quotes in a body or a header survive the shell; an empty header is still sent, empty.
      {"POST", "http://h:1/r", "Content-Type: application/json\nUser-Agent: \nCookie: a=b; c=d\n", R"({"n":"O'Hara"})",
       R"(curl -i -X POST 'http://h:1/r' -H 'Content-Type: application/json' -H 'User-Agent;' -H 'Cookie: a=b; c=d' )"
       R"(--data-binary '{"n":"O'\''Hara"}')"},
  };
  for (const Case& c : cases) EXPECT_EQ(curlLine(c.method, c.url, c.headers, c.body), c.line) << c.url;
}

// A search answer just over 4 KB whose cut falls inside a 3-byte character.
std::string longListing() {
  std::string listing = R"({"homes":[{"id":"1","name":")";
  while (listing.size() < 4095) listing += "宿";
  // The closing characters keep the listing valid JSON, so the search itself succeeds and the cut
  // concerns only the copy kept for the exhibit.
  return listing + R"("}]})";
}

TEST(Exhibits, AFailingVisitKeepsEveryExchangeAndTheCheckItFailed) {
  Recorder recorder(std::vector<ScenarioName>{{11, "s11"}}, true);
  test::FakeTarget target;
  {
    // Besides the long body, this answer sets up two later checks: the cookie must come back in
    // the photo's request, and the header value holds a byte that is not valid UTF-8.
    target.on("GET", "/api/v1/homes", [](const test::FakeRequest&) {
      return test::FakeResponse{
          200,
          {{"Content-Type", "application/json"}, {"Set-Cookie", "s=abc; Path=/"}, {"X-Raw", "a\xff"}},
          longListing()};
    });
    target.on("GET", "/img/1.png", [](const test::FakeRequest&) {
      // The length is given because the body contains zero bytes; built from the bare literal, the
      // string would end at the first of them.
      return test::FakeResponse{200, {{"Content-Type", "image/png"}}, std::string("\x89PNG\0\0", 6)};
    });
    target.on("GET", "/api/v1/home/1/calendar", [](const test::FakeRequest&) {
      return test::FakeResponse{500, {{"Content-Type", "text/html"}}, "<script>alert(1)</script>"};
    });
    // The transport and the agent are gone by the time the report is read, so the exhibits cannot
    // lean on anything they own.
    http::Transport transport;
    auto agent = http::HttpAgent::create(transport, target.baseURL()).value();
    agent->setName("tester/1.0");
    agent->setTimeLimit(2s);
    Data item;
    item.UserAgent = "tester/1.0";
    item.HomeData.UserID = "u7";
    item.HomeData.HomeName = "海辺の家";
    item.HomeData.NumberOfPeople = 2;
    // Two calls succeed and the third gets the 500. The visit keeps all three exchanges, and the
    // failure belongs to the last.
    visit(recorder, *agent, item, [&](trace::Visit&) {
      HomeList homes;
      Calendar calendar;
      if (Failure f = searchHomes(*agent, "東京都", "", "", "", 2, homes)) return f;
      if (Failure f = getHomeImage(*agent, "/img/1.png")) return f;
      return getHomeCalendar(*agent, "1", calendar);
    });
    visit(recorder, *agent, item, [&](trace::Visit&) {  // passes: leaves nothing
      HomeList homes;
      return searchHomes(*agent, "東京都", "", "", "", 2, homes);
    });
    visit(recorder, *agent, item, [&](trace::Visit& v) {  // a validation, in the scenario's own words
      HomeList homes;
      if (Failure f = searchHomes(*agent, "東京都", "", "", "", 2, homes)) return f;
      // Has to come before the return: it gives the record the check's wording, which the returned
      // failure does not carry.
      v.checkFailed("the home is in the search answer", "a home named \"x\"", "1 homes");
      return Failure(validationFailure(kMissingItemQualifier));
    });
  }
  const json::object report = reportOf(recorder);
  ASSERT_TRUE(report.contains("failures"));
  const json::array& failures = report.at("failures").as_array();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(json::serialize(report.at("exhibits").at("kept")), "2");

  const json::object* status = nullptr;
  const json::object* validation = nullptr;
  // Picks the two failures by kind, so their order in the report does not matter. If both were of
  // one kind, one pointer would stay null and the next line would end the test before it is used.
  for (const auto& f : failures) (f.at("kind").as_string() == "status" ? status : validation) = &f.as_object();
  ASSERT_TRUE(status && validation);

  const json::array& statusExhibits = status->at("exhibits").as_array();
  ASSERT_EQ(statusExhibits.size(), 1u);
  const json::object& e = statusExhibits[0].as_object();
  EXPECT_EQ(e.at("scenario").as_string(), "s11");
  EXPECT_TRUE(e.at("level").is_null());
  EXPECT_EQ(json::serialize(e.at("item")), R"({"user_agent":"tester/1.0","user":"u7","home":"海辺の家","people":2})");
  // Steps count from zero: the search is 0, the photo 1 and the calendar 2.
  EXPECT_EQ(json::serialize(e.at("check")),
            R"({"step":2,"what":"the answer's status","expected":"status 200","found":"status 500"})");

  const json::array& x = e.at("exchanges").as_array();
  ASSERT_EQ(x.size(), 3u);
  const json::object& search = x[0].as_object();
  const std::string listing = longListing();
  EXPECT_EQ(search.at("status"), 200);
  EXPECT_EQ(search.at("response_body_bytes").to_number<std::size_t>(), listing.size());
  EXPECT_EQ(search.at("response_body_cut"), true);
  const std::string_view kept = search.at("response_body").as_string();
  EXPECT_LE(kept.size(), kExhibitBodyBytes);
  // Moving the cut back to a character boundary drops at most two bytes of a three-byte character,
  // so the kept text must be longer than the limit less three.
  EXPECT_GT(kept.size(), kExhibitBodyBytes - 3);
  EXPECT_EQ(kept, std::string_view(listing).substr(0, kept.size())) << "cut on a character boundary, not repaired";
  // JSON text has to be UTF-8, so the stray byte 0xFF is written as U+FFFD, whose three bytes are
  // EF BF BD.
  EXPECT_NE(json::serialize(search.at("response_headers")).find("{\"name\":\"X-Raw\",\"value\":\"a\xEF\xBF\xBD\"}"),
            std::string::npos) << json::serialize(search.at("response_headers"));
  EXPECT_FALSE(search.contains("failure"));
  EXPECT_NE(search.at("first_byte_ms").to_number<double>(), 0);

  const json::object& photo = x[1].as_object();
  // A binary body is only flagged; its bytes are left out of the report.
  EXPECT_EQ(photo.at("response_body_binary"), true);
  EXPECT_FALSE(photo.contains("response_body"));
  // The cookie set by the search answer is sent with the photo request, without its Path
  // attribute, and the curl line repeats it after the agent's name.
  EXPECT_EQ(std::string(photo.at("curl").as_string()), "curl -i '" + std::string(photo.at("url").as_string()) +
                                                           "' -H 'User-Agent: tester/1.0' -H 'Cookie: s=abc'");

  const json::object& calendar = x[2].as_object();
  EXPECT_EQ(calendar.at("status"), 500);
  EXPECT_EQ(calendar.at("response_body"), "<script>alert(1)</script>")
      << "a failing status's body is read for the exhibit";
  // The exchange that failed carries the same text as the failure it is listed under, which ties
  // the two together.
  EXPECT_EQ(calendar.at("failure"), status->at("text"));

  const json::array& validationExhibits = validation->at("exhibits").as_array();
  ASSERT_EQ(validationExhibits.size(), 1u);
  // This visit made one call before its check failed, so the check points at step 0.
  EXPECT_EQ(
      json::serialize(validationExhibits[0].at("check")),
      R"({"step":0,"what":"the home is in the search answer","expected":"a home named \"x\"","found":"1 homes"})");
  EXPECT_EQ(validationExhibits[0].at("exchanges").as_array().size(), 1u) << "the passing visit between left nothing";
}

// A target that fails every visit with a new text and answers with big bodies: three exhibits per text, the
// first 200 texts, and the memory they take under the budget; the rest is counted.
TEST(Exhibits, StayWithinTheirBoundsWhenEveryVisitFailsWithANewText) {
  Recorder recorder(std::vector<ScenarioName>{{11, "s11"}}, true);
  {
    test::FakeTarget target;
    // A prefix route, since every visit asks for a different home.
    target.onPrefix("GET", "/api/v1/home/", [](const test::FakeRequest&) {
      return test::FakeResponse{500, {{"Content-Type", "text/plain"}}, std::string(6000, 'e')};
    });
    http::Transport transport;
    auto agent = http::HttpAgent::create(transport, target.baseURL()).value();
    agent->setTimeLimit(2s);
    const Data item;
    // 260 texts with four visits each go past both limits: the texts by 60 and the exhibits per
    // text by one.
    for (int text = 0; text < 260; ++text)
      for (int again = 0; again < 4; ++again)
        visit(recorder, *agent, item, [&](trace::Visit&) {
          Calendar calendar;
          // Ten failing calls to a visit; the last one's text is the visit's, new with each text.
          for (int k = 0; k < 9; ++k) (void)getHomeCalendar(*agent, "x" + std::to_string(k), calendar);
          // The id is part of the failing path, which makes the visit's failure text new for each
          // value of text and the same for its four repeats.
          return getHomeCalendar(*agent, std::to_string(text), calendar);
        });
  }
  const json::object report = reportOf(recorder);
  ASSERT_TRUE(report.contains("exhibits"));
  const json::object& summary = report.at("exhibits").as_object();
  // 260 different texts less the 200 that may have exhibits.
  EXPECT_EQ(summary.at("texts_without").to_number<std::size_t>(), 60u);
  // At most 200 texts with three exhibits of ten bodies each would come to 6000 bodies, some 24 MB
  // at 4 KB apiece.
  EXPECT_GT(summary.at("left_out").to_number<std::size_t>(), 0u) << "ten 4 KB bodies a visit overflow the budget";
  EXPECT_LE(summary.at("bytes").to_number<std::size_t>(), Exhibits::kByteBudget);

  std::size_t texts = 0, kept = 0, serialized = 0;
  for (const auto& f : report.at("failures").as_array()) {
    // A failure with no exhibits has no such key, and if_contains then gives null where at would
    // throw.
    const json::value* exhibits = f.as_object().if_contains("exhibits");
    if (!exhibits) continue;
    ++texts;
    EXPECT_LE(exhibits->as_array().size(), Exhibits::kPerText);
    kept += exhibits->as_array().size();
    serialized += json::serialize(*exhibits).size();
  }
  EXPECT_LE(texts, Exhibits::kTexts);
  // The summary's own count must agree with what is really attached to the failures.
  EXPECT_EQ(kept, summary.at("kept").to_number<std::size_t>());
  EXPECT_LE(serialized, summary.at("bytes").to_number<std::size_t>()) << "the count of bytes is not an underestimate";
}

// The memory an exhibit takes, as the heap sees it, is within the count the budget is kept with.
TEST(Exhibits, TheirByteCountCoversTheHeapTheyTake) {
  // A trail filled by hand, without a target or an agent, so that nothing but the exhibit
  // allocates during the measurement. The number of steps in use is set apart from the vector's
  // size and has to match it.
  trace::Trail t;
  t.steps.resize(12);
  t.used = 12;
  for (trace::Step& s : t.steps) {
    s.method = "GET";
    s.url = "http://127.0.0.1:1/api/v1/home/1/calendar?x=1";
    s.requestHeaders = "User-Agent: some agent/1.0\nCookie: a=b\n";
    s.responseHeaders = "Content-Type: application/json\nContent-Length: 9000\nDate: Tue, 15 Dec 2026 10:00:00 GMT\n";
    // The body goes in through the function that decides how much of it a step keeps, so the
    // exhibit is built from a cut body and not from all 9000 bytes.
    trace::Visit::bodyRead(s, std::string(9000, 'a'));
    s.status = 200;
  }
  Data item;
  item.UserAgent = "agent";
  item.HomeData.UserID = "u1";
  const VisitFacts facts{"s11", 2, 10, 20, 0, &item};
  // The bytes malloc has handed out and not got back. The trail, the item and the facts are built
  // before this reading, so they do not count toward the difference.
  const std::size_t before = mallinfo2().uordblks;
  std::size_t counted = 0;
  json::object exhibit = buildExhibit(facts, t, Fail{FailureKind::Status, "HTTP Status Error (500):/x"}, counted);
  // Read while the exhibit is still alive; once it was destroyed its memory would no longer show.
  const std::size_t taken = mallinfo2().uordblks - before;
  EXPECT_EQ(exhibit.at("exchanges").as_array().size(), 12u);
  if (taken == 0) GTEST_SKIP() << "a sanitizer owns the heap: glibc's count sees nothing";
  // An undercount would let the real memory grow past the budget, so the count may err only
  // upward.
  EXPECT_GE(counted, taken);
  EXPECT_LE(counted, taken * 2) << "a count far above the heap would leave most of the budget unused";
}

}  // namespace
}  // namespace bm::report
