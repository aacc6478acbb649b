// Decoded lists keep the memory their texts view; every way a list or one of its records leaves the decoding
// must leave texts that are still readable once the list they came from is gone (the sanitizer presets turn
// a text left behind in freed memory into a failure here).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "models/contains.h"
#include "models/json_decode.h"

namespace bm {
namespace {

// The names are views of the body; the description, escaped, is unescaped into the arena.
std::string listOf(const std::string& first, const std::string& second) {
  return R"({"count":2,"homes":[{"id":"1","name":")" + first + R"(","description":"\u0064)" + std::string(199, 'd') +
         R"("},{"id":"2","name":")" + second + R"("}]})";
}

HomeList decoded(const std::string& first, const std::string& second) {
  HomeList list;
  EXPECT_EQ(decodeJson(listOf(first, second), list), std::nullopt);
  return list;
}

TEST(TextArena, TextsOutliveTheListTheyCameFrom) {
  const std::string a = "海の見える静かな宿・東京都港区", b = "山あいの古民家・神奈川県箱根町";
  const struct {
    const char* name;
    std::function<HomeList()> make;  // builds the list under test from lists that are gone by the end
  } cases[] = {
      {"moved", [&] { return decoded(a, b); }},
      {"move-assigned over a decoded list",
       [&] {
         HomeList kept = decoded("古い宿の名前・東京都千代田区", "古い宿の名前・二");
         kept = decoded(a, b);
         return kept;
       }},
      {"copy-assigned over a decoded list",
       [&] {
         HomeList kept = decoded("古い宿の名前・東京都千代田区", "古い宿の名前・二");
         { kept = decoded(a, b); }
         HomeList copy = decoded("別の宿の名前・神奈川県鎌倉市", "別の宿の名前・二");
         { copy = kept; }
         return copy;
       }},
      {"copied", [&] { const HomeList source = decoded(a, b); return HomeList(source); }},
      {"swapped",
       [&] {
         HomeList x = decoded(a, b), y = decoded("入れ替え前の宿・東京都", "入れ替え前の宿・二");
         std::swap(x, y);
         return y;
       }},
      {"records copied out one by one",
       [&] {
         HomeList out;
         {
           const HomeList source = decoded(a, b);
           out.Count = source.Count;
           for (const Home& h : source.Homes) out.Homes.push_back(h);
         }
         return out;
       }},
      {"decoded from a shared body its holder let go",
       [&] {
         auto body = std::make_shared<const std::string>(listOf(a, b));
         HomeList list;
         EXPECT_EQ(decodeJson(body, list), std::nullopt);
         EXPECT_EQ(list.Homes[0].Name.data(), body->data() + body->find(a)) << "a view of the body, not a copy";
         body.reset();
         return list;
       }},
      {"an element moved out, then the list gone",
       [&] {
         HomeList out;
         out.Homes.resize(2);
         {
           HomeList source = decoded(a, b);
           out.Homes[0] = std::move(source.Homes[0]);
           out.Homes[1] = std::move(source.Homes[1]);
         }
         return out;
       }},
      {"decoded again into the same list",
       [&] {
         HomeList list = decoded("一度目の宿の名前・東京都", "一度目の宿の名前・二");
         EXPECT_EQ(decodeJson(listOf(a, b), list), std::nullopt);
         return list;
       }},
  };
  for (const auto& c : cases) {
    const HomeList list = c.make();
    ASSERT_EQ(list.Homes.size(), 2u) << c.name;
    EXPECT_EQ(list.Homes[0].Name, std::string_view(a)) << c.name;
    EXPECT_EQ(list.Homes[0].Description, std::string_view(std::string(200, 'd'))) << c.name;
    EXPECT_EQ(list.Homes[1].Name, std::string_view(b)) << c.name;
  }
}

TEST(TextArena, ACopiedHomeOutlivesItsList) {
  std::optional<Home> found;
  {
    const HomeList list = decoded("見つける宿の名前・東京都港区", "ほかの宿の名前・神奈川県");
    found = *containsHome(list, "見つける宿の名前・東京都港区");
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Description, std::string_view(std::string(200, 'd')));
}

}  // namespace
}  // namespace bm
