// Requests stay on the target: a request target that names another server is refused before anything is sent.
#include "api/activity_endpoints.h"
#include "hostile_fixture.h"

namespace bm {
namespace {

using test::FakeRequest;
using test::FakeResponse;

// The other server answers whatever it is asked with 200, so a fetch that slipped through would
// succeed there and be counted.
TEST_F(HostileTest, APhotoOnAnotherServerIsRefusedAndNeverFetched) {
  test::FakeTarget other;
  other.onPrefix("", "/", [](const FakeRequest&) { return FakeResponse{200, {}, "stolen"}; });
  const std::string elsewhere = other.baseURL() + "/x";
  target_.on("GET", "/api/v1/homes", [&](const FakeRequest&) {
    return FakeResponse{200, {}, R"({"count":1,"homes":[{"name":"h","photo_1":")" + elsewhere + R"("}]})"};
  });
  auto agent = makeAgent();
  HomeList homes;
  // The list is accepted with the foreign address in it; the refusal comes only when the photo is
  // asked for.
  ASSERT_EQ(search(*agent, homes), std::nullopt);
  ASSERT_EQ(homes.Homes.size(), 1u);

  EXPECT_EQ(getHomeImage(*agent, homes.Homes[0].Photo1),
            (Fail{FailureKind::Request, "refused \"" + elsewhere + "\": not on the target " + target_.baseURL() +
                                            " (scheme, host and port must match the target's)"}));
  // Connections are checked besides requests, because merely connecting to the other server would
  // already break the rule.
  EXPECT_EQ(other.acceptedConnections(), 0);
  EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(HostileTest, OnlyTheTargetsSchemeHostAndPortAreReached) {
  const std::string port = std::to_string(target_.port());
  target_.onPrefix("GET", "/", [](const FakeRequest&) { return FakeResponse{200, {}, ""}; });
  // The address is resolved before it is compared. A leading // takes the http scheme, and a
  // missing port becomes 80, so the row ending in /f is refused with port 80. What stands before
  // an @ is user information, so the host of the last row is the one after it. The localhost row
  // is refused because the host is compared as written, not by where it leads.
  const struct {
    std::string target;
    std::string refused;  // the address named by the refusal; empty when the request is sent
  } cases[] = {
      {"/api/v1/home/1/image/1", ""},
      {"http://127.0.0.1:" + port + "/a", ""},
      {"HTTP://127.0.0.1:" + port + "/b", ""},
      {"//127.0.0.1:" + port + "/c", ""},
      {"http://localhost:" + port + "/d", "http://localhost:" + port + "/d"},
      {"https://127.0.0.1:" + port + "/e", "https://127.0.0.1:" + port + "/e"},
      {"http://127.0.0.1/f", "http://127.0.0.1:80/f"},
      {"http://127.0.0.2:" + port + "/g", "http://127.0.0.2:" + port + "/g"},
      {"//10.0.0.9/h", "http://10.0.0.9:80/h"},
      {"http://127.0.0.1:" + port + "@10.0.0.9/i", "http://10.0.0.9:80/i"},
  };
  auto agent = makeAgent();
  for (const auto& c : cases) {
    // The count runs on over the whole table, so each row looks at the difference: one more when
    // sent, none when refused.
    const std::size_t before = target_.requestCount();
    Failure failure = getActivityImage(*agent, c.target);
    if (c.refused.empty()) {
      EXPECT_EQ(failure, std::nullopt) << c.target;
      EXPECT_EQ(target_.requestCount(), before + 1) << c.target;
    } else {
      EXPECT_EQ(failure, (Fail{FailureKind::Request, "refused \"" + c.refused + "\": not on the target " +
                                                         target_.baseURL() +
                                                         " (scheme, host and port must match the target's)"}))
          << c.target;
      EXPECT_EQ(target_.requestCount(), before) << c.target;
    }
  }
}

}  // namespace
}  // namespace bm
