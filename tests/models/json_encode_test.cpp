/*
 * Fixes the exact text written for request and listing records, including key order, escapes and
 * the form of real numbers. Encoding can fail, so results are checked or unwrapped before use. The
 * last test sends records through the encoder and back through the decoder, tying the two
 * together.
 */
#include "models/json_encode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "models/json_decode.h"

namespace bm {
namespace {

TEST(JsonEncode, RequestRecordsAreCompactInKeyOrder) {
  auto home = encodeJson(ReservingHome{"h1", "7", "2021-10-01", "2021-10-03", 2});
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(home.value(),
            R"({"home_id":"h1","user_id":"7","start_date":"2021-10-01","end_date":"2021-10-03","number_of_people":2})");
  auto activity = encodeJson(ReservingActivity{"a1", "10", "2021-10-02", 1});
  ASSERT_TRUE(activity.ok());
  EXPECT_EQ(activity.value(), R"({"activity_id":"a1","user_id":"10","date":"2021-10-02","number_of_people":1})");
  auto init = encodeJson(Initialize{30});
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init.value(), R"({"reservable_days":30})");
  // Empty fields are written too.
  EXPECT_EQ(encodeJson(ReservingHome{}).value(),
            R"({"home_id":"","user_id":"","start_date":"","end_date":"","number_of_people":0})");
}

// The Date field is written as "reserve_date" here, unlike the "date" of a reserving request. An
// empty list is written as [] rather than null, and an empty text is not left out.
TEST(JsonEncode, ListingRecordsUseTheirOwnKeys) {
  ActivityReservation r;
  r.ReserveID = "r1";
  r.Date = "2021-10-02";
  auto text = encodeJson(ActivityReservations{{}, {r}});
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text.value().find(R"("reserve_date":"2021-10-02")"), std::string::npos);
  EXPECT_NE(text.value().find(R"("category":"")"), std::string::npos);
  EXPECT_EQ(encodeJson(Calendar{}).value(), R"({"items":[]})");
  EXPECT_EQ(encodeJson(Calendar{{{"2021-10-01", true}}}).value(),
            R"({"items":[{"date":"2021-10-01","available":true}]})");
}

TEST(JsonEncode, TextsAreEscaped) {
  ServerInfo info{"<a & \"b\">\n"};
  EXPECT_EQ(encodeJson(info).value(), R"({"language":"\u003ca \u0026 \"b\"\u003e\n"})");
}

// Writes the fewest digits that read back as the same double, so 100 has no ".0". Exponents start
// at 1e21 and below 0.000001: 1e20 is still written out in full, while 1e-7 takes an exponent
// without a padding zero.
TEST(JsonEncode, RealsAreShortestRoundTrip) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{4.5, "4.5"},     {0.1, "0.1"},       {100, "100"},       {0, "0"},
               {-2.25, "-2.25"}, {1e21, "1e+21"},    {1e20, "100000000000000000000"},
               {1e-7, "1e-7"},   {0.000001, "0.000001"}, {1.5e-10, "1.5e-10"}, {123456.789, "123456.789"}};
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(appendJsonReal(out, c.value)) << c.text;
    EXPECT_EQ(out, c.text);
  }
  Home home;
  // JSON has no way to write infinity or NaN, so one such field fails the whole record.
  home.Rate = INFINITY;
  EXPECT_FALSE(encodeJson(home).ok());
  home.Rate = NAN;
  EXPECT_FALSE(encodeJson(home).ok());
}

// Whole records are compared, reals included, which works because the shortest text still reads
// back as the same double. The default Home and Activity show that empty fields survive the round
// trip too.
TEST(JsonEncode, DecodingTheEncodingGivesTheRecordBack) {
  Home home{"h1", "名前", "住所", "東京都", 4, "説明", "句", "属性", "和", 9000, "/1", "/2", "/3", "/4", "/5",
            3.7, "o1"};
  HomeReservations in;
  in.Reservations.push_back({"r1", "2021-10-01", "2021-10-03", 2, home});
  in.Reservations.push_back({"r2", "2021-10-05", "2021-10-06", 1, Home{}});
  auto text = encodeJson(in);
  ASSERT_TRUE(text.ok());
  HomeReservations out;
  ASSERT_EQ(decodeJson(text.value(), out), std::nullopt);
  EXPECT_EQ(out, in);

  ActivityList activities{{}, 2, {Activity{"a1", "釣り", "", "神奈川県", 3, "", "", "", "海", 10, "", "", "", "", "", 1.25,
                                       ""},
                              Activity{}}};
  ActivityList back;
  ASSERT_EQ(decodeJson(encodeJson(activities).value(), back), std::nullopt);
  EXPECT_EQ(back, activities);
}

}  // namespace
}  // namespace bm
