// Reference resolution against the base URL, and the proxy choice.
#include "http/proxy.h"
#include "http/url.h"

#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace bm::http {
namespace {

// The base path /b/c/d;p loses its last segment before a relative path is joined, so "g" gives
// /b/c/g, while "?y" keeps d;p and replaces only the query. Extra ".." segments stop at the root:
// "../../../g" has one more than /b/c/ can give up and still yields /g. The fragment of "#s" does
// not show in the text of the resolved URL.
TEST(UrlTest, ResolvesReferencesAsRfc3986Section5_4) {
  auto base = parseUriReference("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  const struct {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "http://a/b/c/g"},           {"./g", "http://a/b/c/g"},      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},              {"//g", "http://g/"},           {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},       {"#s", "http://a/b/c/d;p?q"},   {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},            {"..", "http://a/b/"},          {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},      {"/./g", "http://a/g"},         {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"http://x:8080/p?q=1", "http://x:8080/p?q=1"},
  };
  for (const auto& c : cases) {
    auto ref = parseUriReference(c.ref);
    ASSERT_TRUE(ref.ok()) << c.ref;
    auto url = toUrl(resolveReference(base.value(), ref.value()));
    ASSERT_TRUE(url.ok()) << c.ref << ": " << url.failure();
    EXPECT_EQ(url->text(), c.want) << c.ref;
  }
}

// resolvePathOnOrigin either gives the same four parts as resolving and converting, or gives
// nothing and leaves the caller to take those two steps. Dots after the "?" do not count as path
// segments, so "/a?b/../c" stays on the short way. "/.well-known" is turned down although it holds
// no dot segment, so an empty result does not mean that the target is bad.
TEST(UrlTest, APlainPathTakesTheShortWayToTheUrlTheTwoStepsGive) {
  const struct {
    const char* target;
    bool shortWay;
  } cases[] = {
      {"/", true},           {"/api/homes?x=1&y=a b", true}, {"/p?", true},          {"/a{b}|c?q=\xE6", true},
      {"/a?b/../c", true},   {"/.well-known", false},         {"/a/../b", false},     {"/a/./b", false},
      {"/a/..", false},      {"//other/p", false},            {"/p#frag", false},     {"/a\x01", false},
      {"p", false},          {"?q", false},                   {"", false},            {"http://h/p", false},
  };
  // The bases carry a path, a query, user info, capitals or an explicit default port. A target
  // that starts with a single "/" replaces the base's path and query, so none of that may leak
  // into the short result.
  for (const char* baseText : {"http://Host.Example:8080/b/c?q", "http://h", "http://u@h:80/x/"}) {
    const UriParts base = parseUriReference(baseText).value();
    const Url origin = toUrl(base).value();
    for (const auto& c : cases) {
      const auto fast = resolvePathOnOrigin(origin, c.target);
      // Compared before the skip below, so a target that wrongly takes or misses the short way
      // fails here instead of passing unnoticed.
      ASSERT_EQ(fast.has_value(), c.shortWay) << baseText << " " << c.target;
      if (!fast) continue;
      const Url slow = toUrl(resolveReference(base, parseUriReference(c.target).value())).value();
      EXPECT_EQ(fast->scheme, slow.scheme) << c.target;
      EXPECT_EQ(fast->host, slow.host) << c.target;
      EXPECT_EQ(fast->port, slow.port) << c.target;
      EXPECT_EQ(fast->target, slow.target) << c.target;
    }
  }
}

// The scheme and host come out in lower case, the port is filled in from the scheme, and an empty
// path becomes "/". Characters that may not stand in a request target are escaped one byte at a
// time: the space turns into %20 and the byte E6 into %E6.
TEST(UrlTest, SplitsIntoWhatTheWireNeeds) {
  auto url = toUrl(parseUriReference("HTTP://Host.Example:8080/api/v1/homes?start_date=2024-01-01&x=a b").value());
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "host.example");
  EXPECT_EQ(url->port, "8080");
  EXPECT_EQ(url->target, "/api/v1/homes?start_date=2024-01-01&x=a%20b");
  EXPECT_EQ(toUrl(parseUriReference("http://h").value())->target, "/");
  // Escapes first, last and side by side, and a byte above ASCII.
  EXPECT_EQ(toUrl(parseUriReference("http://h/{\"x\"}?q=\xE6|").value())->target, "/%7B%22x%22%7D?q=%E6%7C");
  EXPECT_EQ(toUrl(parseUriReference("http://h").value())->port, "80");

  // These parse as references and fail only in toUrl: a port above 65535, a port with a letter in
  // it, and an empty host.
  for (const char* bad : {"http://h:99999/", "http://h:8a/", "http:///path"})
    EXPECT_FALSE(toUrl(parseUriReference(bad).value()).ok()) << bad;
  // Fails already while parsing: a scheme cannot begin with a digit, and the first segment of a
  // relative path may not hold a colon.
  EXPECT_FALSE(parseUriReference("127.0.0.1:8080").ok());
  EXPECT_FALSE(parseUriReference("/a\x7f").ok());
}

TEST(UrlTest, AgentCreationRejectsOnlyAPortThatIsNoNumber) {
  const struct {
    const char* base;
    bool ok;
  } cases[] = {{"http://127.0.0.1:1323", true}, {"http://127.0.0.1:", true}, {"http://:1323", true},
               {"http://[::1]:8080", true},     {"http://127.0.0.1:port", false}, {"http://127.0.0.1:1x", false}};
  Transport transport;
  for (const auto& c : cases) {
    auto agent = HttpAgent::create(transport, c.base);
    EXPECT_EQ(agent.ok(), c.ok) << c.base;
    if (!agent.ok()) {
      EXPECT_NE(agent.failure().find("invalid port"), std::string::npos) << agent.failure();
    }
  }
}

// An empty `via` means a direct connection. The second setting is a comma-separated list of
// exclusions, where an entry matches whole domain labels: "example.com" covers api.example.com,
// but "ample.com" does not, although the text ends that way. An entry with a port applies to that
// port only, so api.example.com:8080 leaves port 80 proxied.
TEST(ProxyTest, ChoosesAProxyFromTheSettings) {
  const Url remote{"http", "api.example.com", "80", "/x"};
  const Url loopback{"http", "127.0.0.1", "8080", "/x"};
  const Url local{"http", "localhost", "80", "/x"};
  const struct {
    const char* name;
    ProxySettings settings;
    Url url;
    std::optional<std::string> via;  // host:port
  } cases[] = {
      {"none set", {"", ""}, remote, {}},
      {"with scheme", {"http://proxy:3128", ""}, remote, "proxy:3128"},
      {"bare host:port", {"proxy:3128", ""}, remote, "proxy:3128"},
      {"default port", {"http://proxy", ""}, remote, "proxy:80"},
      {"never for loopback", {"http://proxy:3128", ""}, loopback, {}},
      {"never for localhost", {"http://proxy:3128", ""}, local, {}},
      {"excluded by domain", {"http://proxy:3128", "other.org, example.com"}, remote, {}},
      {"excluded by dotted domain", {"http://proxy:3128", ".example.com"}, remote, {}},
      {"not excluded by a suffix", {"http://proxy:3128", "ample.com"}, remote, "proxy:3128"},
      {"excluded by everything", {"http://proxy:3128", "*"}, remote, {}},
      {"port must match", {"http://proxy:3128", "api.example.com:8080"}, remote, "proxy:3128"},
  };
  for (const auto& c : cases) {
    auto got = proxyFor(c.url, c.settings);
    // An assertion, because the comparison below dereferences c.via and needs both sides to agree
    // on having a value.
    ASSERT_EQ(got.has_value(), c.via.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->host + ":" + got->port, *c.via) << c.name;
    }
  }
}

}  // namespace
}  // namespace bm::http
