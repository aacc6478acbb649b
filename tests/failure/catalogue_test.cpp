#include "failure/catalogue.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(Catalogue, MessagesHaveTheirExactByteLengths) {
  const struct {
    const char* key;
    size_t bytes;
  } cases[] = {{"init", 327},     {"request", 188},    {"response", 156}, {"body", 69},
               {"bot", 217},      {"decode", 264},     {"validation", 281}, {"marshal", 203},
               {"cast", 182},     {"result", 200},     {"additional_data", 146}};
  EXPECT_EQ(errorLogs().size(), std::size(cases));
  for (const auto& c : cases) EXPECT_EQ(errorLog(c.key).size(), c.bytes) << c.key;
}

TEST(Catalogue, CompositionForms) {
  EXPECT_EQ(colonFailure("body", "unexpected EOF"), errorLog("body") + ":unexpected EOF");
  EXPECT_EQ(spacedFailure("init", "bad port"), errorLog("init") + " ; bad port");
  // The validation message's final full-width question mark joins the qualifier directly.
  const std::string v = validationFailure(kMissingItemQualifier);
  EXPECT_NE(v.find("ませんか？( API の返答に想定した宿が含まれていませんでした )"), std::string::npos);
  EXPECT_EQ(statusFailure(404, "/api/v1/homes"), "HTTP Status Error (404):/api/v1/homes");
  EXPECT_TRUE(isTimeOut("Get \"http://x/\": context deadline exceeded"));
  EXPECT_FALSE(isTimeOut(errorLog("response")));
}

}  // namespace
}  // namespace bm
