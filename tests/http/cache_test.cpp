// Cache-Control parsing, dates, and the per-agent response cache seen from the server.
#include <atomic>

#include "agent_fixture.h"
#include "encoders.h"
#include "http/cache_control.h"
#include "http/header_util.h"
#include "http/http_date.h"

namespace bm::http {
namespace {

using namespace std::chrono_literals;
using test::FakeRequest;
using test::FakeResponse;

TEST(CacheControlTest, ParsesOrRejectsAsRfc7234Says) {
  // Directive names ignore case, unknown directives and empty list elements are skipped, and a
  // comma inside quotes does not split. A directive that takes no value, such as must-revalidate,
  // makes the line invalid when it is given one.
  const struct {
    const char* line;
    bool ok;
    // -1 means that no max-age was given, which must stay distinct from an explicit 0. Values too
    // large are capped, not refused: 99999999999 becomes 2^31, that is 2147483648.
    std::int64_t maxAge;
    bool mustRevalidate;
    bool noStore;
  } cases[] = {
      {"", true, -1, false, false},
      {"max-age=60", true, 60, false, false},
      {"public, MAX-AGE=0, must-revalidate", true, 0, true, false},
      {"no-store", true, -1, false, true},
      {"no-cache=\"Set-Cookie, X-A\", private", true, -1, false, false},
      {"max-age=\"30\"", true, 30, false, false},
      {"max-age=99999999999", true, std::int64_t{1} << 31, false, false},
      {", ,max-age=5,", true, 5, false, false},
      {"x-custom=anything, max-age=1", true, 1, false, false},
      {"max-age=abc", false, 0, false, false},
      {"max-age=-1", false, 0, false, false},
      {"max-age", false, 0, false, false},
      {"s-maxage=1.5", false, 0, false, false},
      {"must-revalidate=1", false, 0, false, false},
      {"no-store=\"x\"", false, 0, false, false},
      {"private=\"unterminated", false, 0, false, false},
      {"max-age=5 junk", false, 0, false, false},
  };
  for (const auto& c : cases) {
    auto got = parseCacheControl({c.line});
    ASSERT_EQ(got.ok(), c.ok) << c.line;
    // A rejected line has no value to look into, so the zeros in those rows are fillers. One bad
    // directive spoils the whole line: "max-age=5 junk" does not yield 5.
    if (!c.ok) continue;
    EXPECT_EQ(got->maxAge, c.maxAge) << c.line;
    EXPECT_EQ(got->mustRevalidate, c.mustRevalidate) << c.line;
    EXPECT_EQ(got->noStore, c.noStore) << c.line;
  }
  // Directives spread over several header lines count together, as if they stood in one list.
  auto two = parseCacheControl({"max-age=5", "no-store"});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->maxAge, 5);
  EXPECT_TRUE(two->noStore);
}

TEST(HttpDateTest, ReadsThreeFormsAndWritesImfFixdate) {
  const SysTime t = std::chrono::sys_days{std::chrono::year{1994} / 11 / 6} + 8h + 49min + 37s;
  EXPECT_EQ(formatHttpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  // The older form carries a two-digit year, and 94 has to come out as 1994.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  // Values such as "0" and "-1" turn up in Expires headers and are no dates. 31 February has the
  // right layout but fails as a calendar day, and a zone other than GMT is refused.
  for (const char* bad : {"", "0", "-1", "Sun, 06 Nov 1994 08:49:37 PST", "Sun, 31 Feb 1994 08:49:37 GMT"})
    EXPECT_FALSE(parseHttpDate(bad)) << bad;
  // The exact IMF layout is read in place, every other spelling by the general scans: both must agree.
  const struct {
    const char* text;
    std::optional<SysTime> want;
  } near[] = {{"Sun,  6 Nov 1994 08:49:37 GMT", t},
              {"Xyz, 06 Nov 1994 08:49:37 GMT", t},
              {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
              {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
              {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
              {"Sun, 06 Nov 1994 08:4x:37 GMT", std::nullopt},
              {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt}};
  for (const auto& c : near) EXPECT_EQ(parseHttpDate(c.text), c.want) << c.text;
}

TEST(HttpDateTest, WritesEveryFieldAcrossTheClocksSpan) {
  using std::chrono::sys_days;
  using std::chrono::year;
  // Fractions of a second are cut downwards: 23:59:59.999 stays on the 29th. Before 1970 the count
  // is negative, so rounding towards zero would go up instead; the earliest time, 00:12:43.145,
  // would then read 44 seconds. The last two rows are the ends of a 64-bit nanosecond clock.
  const struct {
    SysTime t;
    const char* text;
  } cases[] = {{SysTime{}, "Thu, 01 Jan 1970 00:00:00 GMT"},
               {sys_days{year{2000} / 2 / 29} + 23h + 59min + 59s + 999ms, "Tue, 29 Feb 2000 23:59:59 GMT"},
               {sys_days{year{1960} / 12 / 31} + 1s, "Sat, 31 Dec 1960 00:00:01 GMT"},
               {SysTime::min(), "Tue, 21 Sep 1677 00:12:43 GMT"},
               {SysTime::max(), "Fri, 11 Apr 2262 23:47:16 GMT"}};
  for (const auto& c : cases) EXPECT_EQ(formatHttpDate(c.t), c.text);
}

// Adds a count of server visits to the agent fixture. Whether an answer came from the cache cannot
// be seen in the answer itself, so the tests infer it from `hits_` not moving.
class CacheTest : public AgentTest {
 protected:
  // Serves `headers` on `path` and counts how often the server is reached.
  void serve(const std::string& path, test::FakeHeaders headers, int status = 200) {
    // Headers and status are copied into the handler, which is called long after `serve` has
    // returned and its parameters are gone.
    target_.on("GET", path, [this, headers, status](const FakeRequest& r) {
      ++hits_;
      return FakeResponse{status, headers, "body of " + r.path};
    });
  }
  // Atomic because the handler counts while serving a request and the test body reads and resets
  // the value from its own thread.
  std::atomic<int> hits_{0};
};

TEST_F(CacheTest, FreshnessDecidesWhetherTheServerIsAsked) {
  // An hour either way keeps both dates clearly on their side of now for the whole test.
  const std::string future = formatHttpDate(std::chrono::system_clock::now() + 1h);
  const std::string past = formatHttpDate(std::chrono::system_clock::now() - 1h);
  const struct {
    const char* name;
    test::FakeHeaders headers;
    int status;
    // 1 means that the second GET was answered from the cache, 2 that both reached the server. A
    // past Expires wins over max-age=60, and must-revalidate sends the agent back even within the
    // 60 seconds, while no-cache changes nothing.
    int hits;  // after two GETs
  } cases[] = {
      {"max-age", {{"Cache-Control", "max-age=60"}}, 200, 1},
      {"max-age with must-revalidate", {{"Cache-Control", "max-age=60, must-revalidate"}}, 200, 2},
      {"max-age=0", {{"Cache-Control", "max-age=0"}}, 200, 2},
      {"future Expires", {{"Expires", future}}, 200, 1},
      {"past Expires", {{"Expires", past}}, 200, 2},
      {"max-age but past Expires", {{"Cache-Control", "max-age=60"}, {"Expires", past}}, 200, 2},
      {"no-store", {{"Cache-Control", "max-age=60, no-store"}}, 200, 2},
      {"no-cache plays no part", {{"Cache-Control", "max-age=60, no-cache"}}, 200, 1},
      {"404 is storable", {{"Cache-Control", "max-age=60"}}, 404, 1},
      {"500 is not", {{"Cache-Control", "max-age=60"}}, 500, 2},
      {"nothing to cache by", {}, 200, 2},
  };
  auto agent = makeAgent();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Every case has its own path, so an answer stored by an earlier row cannot stand in for this
    // one.
    const std::string path = "/f" + std::to_string(i);
    hits_ = 0;
    serve(path, c.headers, c.status);
    auto first = get(*agent, path);
    auto second = get(*agent, path);
    ASSERT_FALSE(second.failure) << c.name << ": " << *second.failure;
    EXPECT_EQ(hits_.load(), c.hits) << c.name;
    EXPECT_EQ(second.status, c.status) << c.name;
    // Whichever way the second answer came, the caller must not be able to tell from status or
    // body.
    EXPECT_EQ(second.body, first.body) << c.name;
    // Stored and replayed answers show the server's own header lines.
    for (const Exchanged* answer : {&first, &second})
      for (const auto& [name, value] : c.headers) {
        const std::string* got = findHeader(answer->headers, name);
        ASSERT_TRUE(got) << c.name << ": " << name;
        EXPECT_EQ(*got, value) << c.name;
      }
  }
}

TEST_F(CacheTest, ValidatorsAreSentAndA304KeepsItsStatusWithTheStoredBody) {
  const std::string lastModified = "Tue, 15 Nov 1994 12:45:26 GMT";
  target_.on("GET", "/photo", [&](const FakeRequest& r) {
    ++hits_;
    // The 304 carries no body, so the "pixels" seen by the second GET can come from the stored
    // answer alone.
    if (r.header("If-None-Match")) return FakeResponse{304, {{"ETag", "W/\"v1\""}}, ""};
    // There is no max-age or Expires, so the answer is never fresh, but its validators make it
    // worth storing for the next conditional request.
    return FakeResponse{200, {{"ETag", "W/\"v1\""}, {"Last-Modified", lastModified}}, "pixels"};
  });
  auto agent = makeAgent();
  auto first = get(*agent, "/photo");
  auto second = get(*agent, "/photo");
  EXPECT_EQ(first.status, 200);
  // The caller is shown 304 and not a 200 put in its place, although a full body comes with it.
  EXPECT_EQ(second.status, 304);
  EXPECT_EQ(second.body, "pixels");
  auto reqs = target_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].header("If-None-Match"));
  ASSERT_TRUE(reqs[1].header("If-None-Match"));
  EXPECT_EQ(*reqs[1].header("If-None-Match"), "W/\"v1\"");
  ASSERT_TRUE(reqs[1].header("If-Modified-Since"));
  EXPECT_EQ(*reqs[1].header("If-Modified-Since"), lastModified);

  // Another agent has its own, empty cache.
  auto other = makeAgent();
  // A shared cache would have sent If-None-Match and drawn a 304; a plain 200 shows that the
  // stores are separate.
  EXPECT_EQ(get(*other, "/photo").status, 200);
}

TEST_F(CacheTest, OnlyPlainGetsAreStored) {
  target_.onPrefix("", "/m", [&](const FakeRequest&) {
    ++hits_;
    return FakeResponse{200, {{"Cache-Control", "max-age=60"}}, "x"};
  });
  auto agent = makeAgent();
  // Each method is sent twice to a cacheable answer, and all four requests must arrive.
  for (const char* method : {"POST", "DELETE"}) {
    ASSERT_FALSE(exchange(*agent, method, "/m").failure);
    ASSERT_FALSE(exchange(*agent, method, "/m").failure);
  }
  EXPECT_EQ(hits_.load(), 4);
  // A GET does not meet the POST's answer either.
  ASSERT_FALSE(get(*agent, "/m").failure);
  EXPECT_EQ(hits_.load(), 5);

  hits_ = 0;
  for (int i = 0; i < 2; ++i) {
    // The path differs from `/m`, whose GET answer is in the cache by now, so the Authorization
    // header alone accounts for both requests reaching the server.
    auto req = agent->buildRequest("GET", "/m/auth");
    ASSERT_TRUE(req.ok());
    req->setHeader("Authorization", "Bearer t");
    auto resp = agent->sendRequest(req.value());
    ASSERT_TRUE(resp.ok());
  }
  EXPECT_EQ(hits_.load(), 2);
}

TEST_F(CacheTest, VaryKeepsAnswersApartByRequestHeaders) {
  // The two Vary lines count together, and the blanks around the second name must be trimmed.
  // Accept-Encoding is the same in every request here, so X-Lang decides.
  serve("/v", {{"Cache-Control", "max-age=60"}, {"Vary", "X-Lang"}, {"Vary", " Accept-Encoding "}});
  auto agent = makeAgent();
  // The lambda returns nothing because the ASSERT macros leave their function with a bare
  // `return`.
  auto send = [&](const char* lang) {
    auto req = agent->buildRequest("GET", "/v");
    ASSERT_TRUE(req.ok());
    req->setHeader("X-Lang", lang);
    auto resp = agent->sendRequest(req.value());
    ASSERT_TRUE(resp.ok());
    ASSERT_TRUE(resp->readBody().ok());
  };
  send("ja");
  send("ja");
  EXPECT_EQ(hits_.load(), 1);
  send("en");
  EXPECT_EQ(hits_.load(), 2);
  send("en");  // the entry now holds the "en" answer
  EXPECT_EQ(hits_.load(), 2);
}

TEST_F(CacheTest, StoredBodiesAreDecodedAndUnparseableCacheControlFails) {
  const std::string json = R"({"photo":"decoded"})";
  target_.on("GET", "/gz", [&](const FakeRequest&) {
    ++hits_;
    // The entry is stored decoded while its Content-Encoding line is kept as the server sent it.
    // Replaying must therefore not decode a second time.
    return FakeResponse{200, {{"Cache-Control", "max-age=60"}, {"Content-Encoding", "gzip"}}, gzipOf(json)};
  });
  target_.on("GET", "/bad", [](const FakeRequest&) { return FakeResponse{200, {{"Cache-Control", "max-age=soon"}}, "x"}; });
  // The same unreadable header does no harm on a 500: that status is not storable, so its
  // Cache-Control does not decide anything.
  target_.on("GET", "/bad-uncacheable", [](const FakeRequest&) {
    return FakeResponse{500, {{"Cache-Control", "max-age=soon"}}, "x"};
  });
  target_.on("GET", "/broken-gzip", [](const FakeRequest&) {
    // The ETag is what makes this answer storable; without a reason to store it, the broken body
    // would not come up until the caller read it.
    return FakeResponse{200, {{"ETag", "\"e\""}, {"Content-Encoding", "gzip"}}, "not gzip"};
  });
  auto agent = makeAgent();
  for (int i = 0; i < 2; ++i) {  // stored, then replayed
    auto gz = get(*agent, "/gz");
    EXPECT_EQ(gz.body, json);
    EXPECT_TRUE(findHeader(gz.headers, "Content-Encoding"));
    EXPECT_FALSE(findHeader(gz.headers, "Content-Length"));  // it counted the compressed bytes
  }
  EXPECT_EQ(hits_.load(), 1);

  auto bad = get(*agent, "/bad");
  EXPECT_TRUE(bad.failedAtSend);
  EXPECT_FALSE(get(*agent, "/bad-uncacheable").failure);
  // Storing reads the body at once, so a broken stream fails the send itself.
  EXPECT_TRUE(get(*agent, "/broken-gzip").failedAtSend);
}

}  // namespace
}  // namespace bm::http
