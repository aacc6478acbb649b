// A text either owns its bytes or views memory someone else keeps alive; whatever a record goes through
// outside its list must leave it owning them (the sanitizer presets turn a view of freed memory into a
// failure here).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "models/text.h"

namespace bm {
namespace {

const std::string kWords = "海の見える静かな宿・東京都港区";

TEST(Text, WaysOutOfAViewOwnTheirBytes) {
  const struct {
    const char* name;
    std::function<Text(const Text& view)> make;
  } cases[] = {
      {"copied", [](const Text& v) { return Text(v); }},
      {"copy-assigned",
       [](const Text& v) {
         Text t("前の値");
         t = v;
         return t;
       }},
      {"move-assigned",
       [](const Text& v) {
         Text source;
         source.refer(v);
         Text t("前の値");
         t = std::move(source);
         return t;
       }},
      {"assigned its view",
       [](const Text& v) {
         Text t;
         t = v.view();
         return t;
       }},
  };
  for (const auto& c : cases) {
    Text result;
    {
      auto memory = std::make_unique<std::string>(kWords);
      Text view;
      view.refer(*memory);
      result = c.make(view);
      EXPECT_NE(result.data(), memory->data()) << c.name;
    }
    EXPECT_EQ(result, kWords) << c.name;
  }
}

TEST(Text, AMovedViewStaysAView) {
  const std::string memory = kWords;
  Text view;
  view.refer(memory);
  Text moved(std::move(view));
  EXPECT_EQ(moved.data(), memory.data());
  EXPECT_TRUE(view.empty());
}

TEST(Text, AssignedFromItsOwnBytes) {
  Text t(kWords);
  t = t.view().substr(3);
  EXPECT_EQ(t, kWords.substr(3));
  Text owned(kWords);
  owned = owned;
  EXPECT_EQ(owned, kWords);
}

}  // namespace
}  // namespace bm
