// Cookie parsing, storage and matching, and cookies on the wire.
#include "http/cookie_jar.h"

#include "agent_fixture.h"

namespace bm::http {
namespace {

using namespace std::chrono_literals;
using test::FakeRequest;
using test::FakeResponse;

// Scheme and port are fixed, so the cases differ in host and target alone. The target may carry a
// query, as "/img/1.png?x" does below.
Url url(std::string host, std::string target) { return Url{"http", std::move(host), "80", std::move(target)}; }

TEST(SetCookieTest, ParsesTheAttributesThatMatter) {
  const SysTime when = std::chrono::sys_days{std::chrono::year{2015} / 10 / 21} + 7h + 28min;
  const struct {
    const char* line;
    bool kept;
    const char* name;
    const char* value;
    // An empty optional means that the attribute was missing or unusable. A relative path, an
    // empty Domain, "6O" with the letter O and "Expires=never" are each dropped while the cookie
    // itself is kept. A usable Domain loses its leading dot and is lowered in case.
    std::optional<std::string> domain;
    std::optional<std::string> path;
    // Negative values are passed on as they are; it is left to the jar to treat them as expired.
    std::optional<std::int64_t> maxAge;
    std::optional<SysTime> expires;
  } cases[] = {
      {"a=1", true, "a", "1", {}, {}, {}, {}},
      {" a = x y ; Path=/p ", true, "a", "x y", {}, "/p", {}, {}},
      {"a=", true, "a", "", {}, {}, {}, {}},
      {"=1", false, "", "", {}, {}, {}, {}},
      {"novalue", false, "", "", {}, {}, {}, {}},
      {"a=1; Domain=.Example.COM", true, "a", "1", "example.com", {}, {}, {}},
      {"a=1; Domain=", true, "a", "1", {}, {}, {}, {}},
      {"a=1; path=relative", true, "a", "1", {}, {}, {}, {}},
      {"a=1; Max-Age=60", true, "a", "1", {}, {}, 60, {}},
      {"a=1; max-age=-5", true, "a", "1", {}, {}, -5, {}},
      {"a=1; Max-Age=6O", true, "a", "1", {}, {}, {}, {}},
      {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true, "a", "1", {}, {}, {}, when},
      {"a=1; expires=Wednesday, 21-Oct-15 07:28:00 GMT", true, "a", "1", {}, {}, {}, when},
      {"a=1; Expires=never", true, "a", "1", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto got = parseSetCookie(c.line);
    ASSERT_EQ(got.has_value(), c.kept) << c.line;
    // A line without "=" or with an empty name gives no cookie; an empty value is fine.
    if (!got) continue;
    EXPECT_EQ(got->name, c.name) << c.line;
    EXPECT_EQ(got->value, c.value) << c.line;
    EXPECT_EQ(got->domain, c.domain) << c.line;
    EXPECT_EQ(got->path, c.path) << c.line;
    EXPECT_EQ(got->maxAge, c.maxAge) << c.line;
    EXPECT_EQ(got->expires, c.expires) << c.line;
  }
}

TEST(CookieMatchTest, DefaultPathsAndMatches) {
  EXPECT_EQ(defaultCookiePath(""), "/");
  EXPECT_EQ(defaultCookiePath("/"), "/");
  EXPECT_EQ(defaultCookiePath("/login"), "/");
  // The default path is everything before the last slash, without a trailing one. For "/login"
  // nothing would remain, so it becomes "/".
  EXPECT_EQ(defaultCookiePath("/api/v1/login"), "/api/v1");
  EXPECT_TRUE(pathMatches("/api/v1", "/api"));
  EXPECT_TRUE(pathMatches("/api/", "/api/"));
  // A prefix counts only up to a slash: "/apiary" begins with "/api" but is another path. Domains
  // follow the same idea with a dot, which is why "badexample.com" is refused below.
  EXPECT_FALSE(pathMatches("/apiary", "/api"));
  EXPECT_FALSE(pathMatches("/", "/api"));
  EXPECT_TRUE(domainMatches("www.example.com", "example.com"));
  EXPECT_FALSE(domainMatches("badexample.com", "example.com"));
  // An IP address has no subdomains, so a matching tail of digits must not count.
  EXPECT_FALSE(domainMatches("1.2.3.4", "2.3.4"));
}

TEST(CookieJarTest, StoresAndSendsByHostPathAndExpiry) {
  // One fixed time serves for both storing and asking, so the expiry cases do not depend on how
  // fast the test runs.
  const SysTime now = std::chrono::system_clock::now();
  const struct {
    const char* name;
    Url setOn;
    const char* line;
    Url askFor;
    // Empty when no cookie may be sent, whether the jar refused it on arrival or held it back for
    // this URL.
    const char* sent;
  } cases[] = {
      {"host-only to same host", url("example.com", "/"), "a=1", url("example.com", "/x"), "a=1"},
      {"host-only not to subdomain", url("example.com", "/"), "a=1", url("www.example.com", "/"), ""},
      {"domain to subdomain", url("example.com", "/"), "a=1; Domain=example.com", url("www.example.com", "/"), "a=1"},
      {"foreign domain refused", url("example.com", "/"), "a=1; Domain=other.com", url("other.com", "/"), ""},
      {"domain on an IP refused", url("10.0.0.1", "/"), "a=1; Domain=0.0.1", url("10.0.0.1", "/"), ""},
      {"default path", url("h", "/api/v1/login"), "a=1", url("h", "/api/v1/homes"), "a=1"},
      {"outside default path", url("h", "/api/v1/login"), "a=1", url("h", "/api/v2"), ""},
      {"explicit path", url("h", "/"), "a=1; Path=/img", url("h", "/img/1.png?x"), "a=1"},
      {"expired by Max-Age", url("h", "/"), "a=1; Max-Age=0", url("h", "/"), ""},
      {"Max-Age beats Expires", url("h", "/"), "a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
       url("h", "/"), "a=1"},
      {"past Expires", url("h", "/"), "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", url("h", "/"), ""},
      {"secure not sent over http", url("h", "/"), "a=1; Secure", url("h", "/"), ""},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    jar.setCookie(c.setOn, c.line, now);
    EXPECT_EQ(jar.cookieHeader(c.askFor, now), c.sent) << c.name;
  }
}

TEST(CookieJarTest, ReplacesDeletesExpiresAndOrders) {
  const SysTime now = std::chrono::system_clock::now();
  CookieJar jar;
  // This path lies under both "/a/b" and "/", so each of the three cookies applies and their order
  // can be seen.
  const Url u = url("h", "/a/b/c");
  jar.setCookie(u, "first=1; Path=/", now);
  jar.setCookie(u, "deep=2; Path=/a/b", now);
  jar.setCookie(u, "short=3; Max-Age=10; Path=/", now);
  // Longer paths come first, and cookies with equally long paths follow in the order they were
  // first set.
  EXPECT_EQ(jar.cookieHeader(u, now), "deep=2; first=1; short=3");
  jar.setCookie(u, "first=changed; Path=/", now);  // keeps its place among equals
  EXPECT_EQ(jar.cookieHeader(u, now), "deep=2; first=changed; short=3");
  // A cookie that arrives already expired removes the stored one of the same name and path. Asking
  // 11 s later also outlives the Max-Age=10 of "short", so one cookie is left.
  jar.setCookie(u, "deep=gone; Path=/a/b; Max-Age=-1", now);
  EXPECT_EQ(jar.cookieHeader(u, now + 11s), "first=changed");
}

TEST_F(AgentTest, CookiesGoBackOnlyToTheAgentThatGotThem) {
  target_.on("GET", "/login", [](const FakeRequest&) {
    FakeResponse r{200, {}, "in"};
    r.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
    // Without a Path the cookie takes its default from "/login", which is "/", so it goes along to
    // "/page" as well.
    r.headers.push_back({"Set-Cookie", "theme=dark"});
    return r;
  });
  target_.on("GET", "/page", [](const FakeRequest&) { return FakeResponse{200, {}, "page"}; });
  auto alice = makeAgent();
  auto bob = makeAgent();
  ASSERT_FALSE(get(*alice, "/login").failure);
  ASSERT_FALSE(get(*alice, "/page").failure);
  ASSERT_FALSE(get(*bob, "/page").failure);
  auto reqs = target_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[0].header("Cookie"));
  ASSERT_TRUE(reqs[1].header("Cookie"));
  EXPECT_EQ(*reqs[1].header("Cookie"), "session=abc; theme=dark");
  // Bob talks to the same server over the same transport, yet must not pick up Alice's session:
  // cookies belong to the agent, not to the connection.
  EXPECT_FALSE(reqs[2].header("Cookie"));
}

}  // namespace
}  // namespace bm::http
