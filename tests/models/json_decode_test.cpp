/*
 * Holds the JSON decoder to its rules for keys, nulls, numbers, wrong shapes, broken UTF-8, list
 * growth and nesting. Most tests pass a body to decodeJson, expect either no failure or a failure
 * with a text, and then read the record it filled. The UTF-8 tests splice faults into good text
 * and compare with the repaired text, one of them using the encoder to make a large body. The
 * nesting test also calls decodeJsonFully directly and runs both on a fiber, where the stack is
 * small.
 */
#include "models/json_decode.h"

#include <gtest/gtest.h>

#include "fiber/loop.h"
#include "models/json_encode.h"

#include <string>
#include <thread>

namespace bm {
namespace {

// Gives a value for each field that expectedHome sets, and no two values are alike, so a key read
// into the wrong field shows up in the comparison.
const char* kHomeJson =
    R"({"id":"h1","name":"海の家","address":"東京都港区1-2-3","location":"東京都","max_people_num":4,)"
    R"("description":"説明","catch_phrase":"キャッチ","attribute":"属性","style":"和室","price":12000,)"
    R"("photo_1":"/p/1","photo_2":"/p/2","photo_3":"/p/3","photo_4":"/p/4","photo_5":"/p/5",)"
    R"("rate":4.53,"owner_id":"o9"})";

// The decoded twin of kHomeJson: a change to one needs the same change in the other. Rate can be
// compared exactly because both sides hold the double nearest to 4.53.
Home expectedHome() {
  Home h;
  h.ID = "h1";
  h.Name = "海の家";
  h.Address = "東京都港区1-2-3";
  h.Location = "東京都";
  h.MaxPeopleNum = 4;
  h.Description = "説明";
  h.CatchPhrase = "キャッチ";
  h.Attribute = "属性";
  h.Style = "和室";
  h.Price = 12000;
  h.Photo1 = "/p/1";
  h.Photo2 = "/p/2";
  h.Photo3 = "/p/3";
  h.Photo4 = "/p/4";
  h.Photo5 = "/p/5";
  h.Rate = 4.53;
  h.OwnerID = "o9";
  return h;
}

// Each body goes into a fresh record. Keys the record lacks are skipped, like "extra" below, and
// fields the body leaves out keep their defaults.
TEST(JsonDecode, EveryRecordReadsItsKeys) {
  HomeList homes;
  ASSERT_EQ(decodeJson(std::string(R"({"count":2,"homes":[)") + kHomeJson + "," + kHomeJson + "]}", homes),
            std::nullopt);
  EXPECT_EQ(homes.Count, 2);
  ASSERT_EQ(homes.Homes.size(), 2u);
  EXPECT_EQ(homes.Homes[0], expectedHome());
  EXPECT_EQ(homes.Homes[1], expectedHome());

  ActivityReservations ar;
  ASSERT_EQ(decodeJson(R"({"reservations":[{"reserve_id":"r1","reserve_date":"2021-10-02","number_of_people":3,)"
                       R"("reserve_activity":{"id":"a1","name":"釣り","category":"海","price":500}}]})",
                       ar),
            std::nullopt);
  ASSERT_EQ(ar.Reservations.size(), 1u);
  EXPECT_EQ(ar.Reservations[0].ReserveID, "r1");
  EXPECT_EQ(ar.Reservations[0].Date, "2021-10-02");
  EXPECT_EQ(ar.Reservations[0].NumberOfPeople, 3);
  EXPECT_EQ(ar.Reservations[0].ReserveActivity.Name, "釣り");
  EXPECT_EQ(ar.Reservations[0].ReserveActivity.Category, "海");
  EXPECT_EQ(ar.Reservations[0].ReserveActivity.Price, 500);

  HomeReservations hr;
  ASSERT_EQ(decodeJson(R"({"reservations":[{"reserve_id":"r2","start_date":"2021-10-01","end_date":"2021-10-03",)"
                       R"("number_of_people":2,"reserve_home":)" +
                           std::string(kHomeJson) + "}]}",
                       hr),
            std::nullopt);
  ASSERT_EQ(hr.Reservations.size(), 1u);
  EXPECT_EQ(hr.Reservations[0].EndDate, "2021-10-03");
  EXPECT_EQ(hr.Reservations[0].ReserveHome, expectedHome());

  Calendar cal;
  ASSERT_EQ(decodeJson(R"({"items":[{"date":"2021-10-01","available":true},{"date":"2021-10-02"}]})", cal),
            std::nullopt);
  ASSERT_EQ(cal.Items.size(), 2u);
  EXPECT_TRUE(cal.Items[0].Available);
  // The second item has no "available" key, so a day that does not say it is free counts as taken.
  EXPECT_FALSE(cal.Items[1].Available);

  ServerInfo info;
  ASSERT_EQ(decodeJson(R"({"language":"python","extra":1})", info), std::nullopt);
  EXPECT_EQ(info.Language, "python");
  PostDataResult posted;
  ASSERT_EQ(decodeJson(R"({"count":150})", posted), std::nullopt);
  EXPECT_EQ(posted.Count, 150);
}

// Repeated keys are applied in the order they appear. A null over a number or text changes
// nothing, so "count":5 followed by null stays 5, while a null over a list empties it. A null
// inside a list still takes a place as a default record, hence two homes with an empty first name.
// Decoding ends with the first whole value, so what follows it may even be broken JSON.
TEST(JsonDecode, KeyMatchingNullsDuplicatesAndTrailingText) {
  struct Case {
    const char* name;
    std::string body;
    int64_t count;
    size_t homes;
    std::string firstName;
  };
  const Case cases[] = {
      {"case-insensitive keys", R"({"COUNT":3,"Homes":[{"NaMe":"a"}]})", 3, 1, "a"},
      {"unknown keys with nested values", R"({"x":{"homes":[1,{"a":[[]]}]},"count":1,"y":[{"name":"q"}]})", 1, 0,
       ""},
      {"later duplicate wins", R"({"count":1,"count":2,"homes":[{"name":"a","name":"b"}]})", 2, 1, "b"},
      {"null leaves a field as it was", R"({"count":5,"count":null,"homes":[{"name":"a","name":null}]})", 5, 1,
       "a"},
      {"null empties a list", R"({"homes":[{"name":"a"}],"homes":null})", 0, 0, ""},
      {"null element counts", R"({"homes":[null,{"name":"b"}]})", 0, 2, ""},
      {"missing keys", R"({})", 0, 0, ""},
      {"top-level null", "null", 0, 0, ""},
      {"text after the value is ignored", R"({"count":1} trailing {"count":2)", 1, 0, ""},
      {"escaped key and value", R"({"cou\u006et":7,"homes":[{"name":"\u6771\n"}]})", 7, 1, "東\n"},
      {"whitespace around", " \n{ \"count\" : 4 }\n", 4, 0, ""},
  };
  for (const auto& c : cases) {
    HomeList list;
    list.Count = 99;  // decoding starts from an empty record
    auto failure = decodeJson(c.body, list);
    ASSERT_EQ(failure, std::nullopt) << c.name;
    EXPECT_EQ(list.Count, c.count) << c.name;
    // An assertion, because the name check below indexes the first home.
    ASSERT_EQ(list.Homes.size(), c.homes) << c.name;
    if (c.homes > 0) {
      EXPECT_EQ(std::string(list.Homes[0].Name), c.firstName) << c.name;
    }
  }
}

// Integer fields take only integer notation within the int64 range: 1.0 and 1e2 fail although
// their values are whole, and one past either limit fails instead of wrapping round. Real fields
// take integer notation too, even 2 to the 64th, which fits no 64-bit integer. A real too small
// for a double becomes 0, but one too large is a failure. In rows that must fail, the price and
// rate are not looked at.
TEST(JsonDecode, NumbersForIntegerAndRealFields) {
  struct Case {
    const char* body;
    bool ok;
    int64_t price;
    double rate;
  };
  const Case cases[] = {
      {R"({"price":9223372036854775807})", true, INT64_MAX, 0},
      {R"({"price":-9223372036854775808})", true, INT64_MIN, 0},
      {R"({"price":-0})", true, 0, 0},
      {R"({"price":9223372036854775808})", false, 0, 0},
      {R"({"price":-9223372036854775809})", false, 0, 0},
      {R"({"price":100000000000000000000000})", false, 0, 0},
      {R"({"price":1.0})", false, 0, 0},
      {R"({"price":1e2})", false, 0, 0},
      {R"({"price":"1"})", false, 0, 0},
      {R"({"rate":4})", true, 0, 4},
      {R"({"rate":4.53})", true, 0, 4.53},
      {R"({"rate":1e2})", true, 0, 100},
      {R"({"rate":0.1})", true, 0, 0.1},
      {R"({"rate":18446744073709551616})", true, 0, 18446744073709551616.0},
      {R"({"rate":1e-400})", true, 0, 0},
      {R"({"rate":1e400})", false, 0, 0},
      {R"({"rate":"4.5"})", false, 0, 0},
  };
  for (const auto& c : cases) {
    Home home;
    auto failure = decodeJson(c.body, home);
    EXPECT_EQ(!failure.has_value(), c.ok) << c.body << " → " << failure.value_or("ok");
    // Both conditions are needed: the expectation above does not stop the test, and after an
    // unexpected failure the record's contents say nothing.
    if (c.ok && !failure) {
      EXPECT_EQ(home.Price, c.price) << c.body;
      // Exact equality on purpose: the decoder must arrive at the same double as the compiler does
      // for the literal.
      EXPECT_EQ(home.Rate, c.rate) << c.body;
    }
  }
}

// Broken JSON and well-formed JSON of the wrong type both have to fail, and with a text. There is
// no conversion between types: a number is not taken for text, nor "[]" in quotes for a list. Only
// null may stand in for another type, as the test of nulls above shows.
TEST(JsonDecode, WrongShapesFail) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty body", ""},
      {"blank body", "  \n"},
      {"truncated", R"({"count":1,)"},
      {"not JSON", "<html>"},
      {"number for text", R"({"homes":[{"id":1}]})"},
      {"object for text", R"({"homes":[{"name":{"a":1}}]})"},
      {"bool for integer", R"({"count":true})"},
      {"non-array for list", R"({"homes":{}})"},
      {"string for list", R"({"homes":"[]"})"},
      {"number in list of records", R"({"homes":[1]})"},
      {"array for record", R"([{"count":1}])"},
      {"string at top", R"("x")"},
      {"trailing comma", R"({"count":1,})"},
      {"raw control character", "{\"homes\":[{\"name\":\"a\tb\"}]}"},
  };
  for (const auto& c : cases) {
    HomeList list;
    auto failure = decodeJson(c.body, list);
    EXPECT_TRUE(failure.has_value()) << c.name;
    if (failure) {
      EXPECT_FALSE(failure->empty()) << c.name;
    }
  }
  // Flags need a record of their own, as HomeList has no boolean field to aim at.
  const struct {
    const char* name;
    std::string body;
  } flags[] = {{"number for flag", R"({"result":1})"}, {"string for flag", R"({"result":"true"})"}};
  for (const auto& c : flags) {
    ApiResult r;
    EXPECT_TRUE(decodeJson(c.body, r).has_value()) << c.name;
  }
  // A wrong type one level further down, for a record nested within a list element, must fail the
  // whole decode too.
  HomeReservations hr;
  EXPECT_TRUE(decodeJson(R"({"reservations":[{"reserve_home":[]}]})", hr).has_value());
}

// The place is a path with zero-based indexes: the bad price sits in the second home, so the text
// says homes[1].price, along with the type that was wanted.
TEST(JsonDecode, FailureTextNamesThePlace) {
  HomeList list;
  auto failure = decodeJson(R"({"count":2,"homes":[{"name":"a"},{"name":"b","price":"高い"}]})", list);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("homes[1].price"), std::string::npos) << *failure;
  EXPECT_NE(failure->find("integer"), std::string::npos) << *failure;
}

// Each byte that is not part of a valid sequence gets its own replacement character, so the cut
// sequence E6 9D turns into two and an encoded surrogate into three. An escaped surrogate without
// its partner becomes a single one. None of this counts as a failure.
TEST(JsonDecode, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"valid Japanese kept", "東京都", "東京都"},
      {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
      {"invalid byte", "\xFF", fffd},
      {"truncated sequence: each byte", "\xE6\x9D", fffd + fffd},
      {"truncated before ASCII", "\xE6\x9D" "a", fffd + fffd + "a"},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"four-byte kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"bad byte after escape", "\\n\xFF", "\n" + fffd},
      {"escaped lone leading surrogate", "\\ud800", fffd},
      {"escaped lone trailing surrogate", "\\udc00x", fffd + "x"},
      {"escaped leading surrogate before a non-surrogate", "\\ud800\\u0041", fffd + "A"},
      {"escaped surrogate pair kept", "\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"escaped backslash, then text", "\\\\ud800", "\\ud800"},
  };
  for (const auto& c : cases) {
    ServerInfo info;
    ASSERT_EQ(decodeJson("{\"language\":\"" + c.raw + "\"}", info), std::nullopt) << c.name;
    EXPECT_EQ(info.Language, c.want) << c.name;
  }
}

TEST(JsonDecode, BadBytesAreFoundAtEveryPlaceInLongStrings) {
  // Put the fault at every place of a string, in the first window of the body's UTF-8 check and past it.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string base = "東京都の静かな宿です。海が見えます。";  // 54 bytes
  const struct {
    const char* name;
    std::string bad;
    std::string repaired;
  } faults[] = {{"stray byte", "\xFF", fffd},
                {"lone continuation", "\x80", fffd},
                {"cut sequence", "\xE6\x9D", fffd + fffd},
                {"overlong", "\xE0\x80\x80", fffd + fffd + fffd},
                {"surrogate", "\xED\xBF\xBF", fffd + fffd + fffd}};
  for (const auto& f : faults) {
    // Characters in `base` take three bytes each, so steps of three insert the fault between
    // characters, at 19 places from the very start to the very end. A cut inside a character would
    // break that one as well, and the expected text would no longer hold.
    for (size_t at = 0; at <= base.size(); at += 3) {
      // The suffix changes how far the fault lies from the end of the string. With none, and `at`
      // at 54, the fault is the last thing before the closing quote.
      for (const std::string& suffix : {std::string(), std::string("ab"), std::string(20, 'x')}) {
        ServerInfo info;
        const std::string raw = base.substr(0, at) + f.bad + base.substr(at) + suffix;
        ASSERT_EQ(decodeJson("{\"language\":\"" + raw + "\"}", info), std::nullopt);
        EXPECT_EQ(info.Language, base.substr(0, at) + f.repaired + base.substr(at) + suffix)
            << f.name << " at " << at << " + " << suffix.size();
      }
    }
  }
  ServerInfo info;
  // The four-byte character moves the second copy to offset 58, so its characters fall on other
  // offsets modulo three than those of the first copy.
  const std::string valid = base + "\xF0\x9F\x98\x80" + base;
  ASSERT_EQ(decodeJson("{\"language\":\"" + valid + "\"}", info), std::nullopt);
  EXPECT_EQ(info.Language, valid);
}

TEST(JsonDecode, BadBytesInOneStringLeaveTheOthersAsTheyStand) {
  // The body is checked for UTF-8 as a whole; strings are checked one by one only where that fails.
  const std::string fffd = "\xEF\xBF\xBD";
  HomeList list;
  list.Count = 8;
  // The index in each ID, description and owner makes the markers below occur only once, so a
  // fault lands in one known string of one known home.
  for (int i = 0; i < 8; ++i) {
    Home h = expectedHome();
    h.ID = "id-" + std::to_string(i);
    h.Description = "海と山に囲まれた落ち着いた宿です。" + std::to_string(i);
    h.OwnerID = "owner-" + std::to_string(i);
    list.Homes.push_back(h);
  }
  const std::string body = encodeJson(list).value();
  // `wire` replaces `marker` in the body; the answer must read as the body with `good` there instead.
  const struct {
    const char* name;
    std::string marker;
    std::string wire;
    std::string good;
  } cases[] = {
      {"first string", "id-0", "id-\xFF" "0", "id-" + fffd + "0"},
      {"a string in the middle", "宿です。4", "宿です。\xE3\x81" "4", "宿です。" + fffd + fffd + "4"},
      {"last string", "owner-7", "owner-7\xC0\xAF", "owner-7" + fffd + fffd},
      {"escaped string", "id-5", "id\\\"5\xFF", "id\\\"5" + fffd},
      {"skipped value", "id-2", "id-2\",\"x\":\"\xFF", "id-2"},
      {"text after the value", "", "\xFF\xFE", ""},
  };
  for (const auto& c : cases) {
    // An empty marker means appending. Searching for it would find position 0 and put the text in
    // front of the body instead.
    auto withText = [&](const std::string& text) {
      std::string out = body;
      if (c.marker.empty()) return out + text;
      const std::size_t at = out.find(c.marker);
      return out.replace(at, c.marker.size(), text);
    };
    // The expected record is decoded as well, from a body that is valid UTF-8 throughout, while
    // the body below fails the check as a whole. The two must agree in every string, not only in
    // the one with the fault. In the "skipped value" row the bad byte sits under an unknown key,
    // so it must leave no trace at all.
    HomeList want;
    ASSERT_EQ(decodeJson(withText(c.good), want), std::nullopt) << c.name;
    HomeList got;
    ASSERT_EQ(decodeJson(withText(c.wire), got), std::nullopt) << c.name;
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(JsonDecode, ListsWithoutACountKeepEveryElement) {
  // Such a list makes room for as many elements as the rest of the body could hold of the first one's size.
  auto item = [](int i, std::size_t padding) {
    // The record has no "x" key, so the padding makes an element longer in the body without
    // changing what is decoded.
    return "{\"date\":\"d" + std::to_string(i) + "\",\"x\":\"" + std::string(padding, 'p') + "\",\"available\":true}";
  };
  auto items = [&](int n, auto padding) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + item(i, padding(i));
    return out;
  };
  // The rows make the guess from the first element go wrong both ways. With a first element of
  // some 5,000 bytes, the other 299 take about 12,000, room for only two more of that size, yet
  // 300 must arrive. A tiny first element, or 100,000 spaces after the list, makes the guess far
  // too high, which must not show in the size. A second list under the same key replaces the
  // first.
  const struct {
    const char* name;
    std::string body;
    std::size_t size;
    std::size_t nulls;  // leading null elements
  } cases[] = {
      {"many alike", "{\"items\":[" + items(3000, [](int) { return 10; }) + "]}", 3000, 0},
      {"first small, the rest large", "{\"items\":[" + items(300, [](int i) { return i ? 500 : 0; }) + "]}", 300, 0},
      {"first large, the rest small", "{\"items\":[" + items(300, [](int i) { return i ? 0 : 5000; }) + "]}", 300, 0},
      {"long text after the list", "{\"items\":[" + items(3, [](int) { return 0; }) + "]}" + std::string(100000, ' '), 3, 0},
      {"first element null", "{\"items\":[null," + items(200, [](int) { return 0; }) + "]}", 201, 1},
      {"second list over the first",
       "{\"items\":[" + items(50, [](int) { return 0; }) + "],\"items\":[" + items(20, [](int) { return 0; }) + "]}", 20, 0},
  };
  for (const auto& c : cases) {
    Calendar cal;
    ASSERT_EQ(decodeJson(c.body, cal), std::nullopt) << c.name;
    ASSERT_EQ(cal.Items.size(), c.size) << c.name;
    for (std::size_t i = c.nulls; i < c.size; ++i) {
      // A leading null fills a slot but no date number, so with one null the item dated d0 stands
      // at index 1.
      EXPECT_EQ(cal.Items[i].Date, "d" + std::to_string(i - c.nulls)) << c.name << " [" << i << "]";
      EXPECT_TRUE(cal.Items[i].Available) << c.name << " [" << i << "]";
    }
  }
}

// A load-run visit decodes on a fiber's small stack: however deep a target nests its answer, the decode ends
// in a failure, never in a crash. The unknown key is where neither decoder checks a type before going down.
TEST(JsonDecode, DeepNestingFailsOnAFibersStack) {
  // For a depth of 3 this gives {"count":1,"x":[[]],"homes":[]}: the object itself and two arrays.
  auto nested = [](std::size_t depth) {  // the root object counts as one level
    return "{\"count\":1,\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + ",\"homes\":[]}";
  };
  const std::string tooDeep = "nesting deeper than " + std::to_string(kMaxJsonDepth);
  // The first two rows sit on either side of the limit, so it is exact: kMaxJsonDepth levels
  // decode and one more fails.
  const struct {
    std::size_t depth;
    bool decodes;
  } cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {4000, false}, {100000, false}};
  // Results are gathered on the fiber and judged after the loop has ended. That keeps the
  // assertions off the small stack, and a failed ASSERT then leaves the test itself, not just the
  // lambda.
  std::vector<std::pair<Failure, Failure>> got;  // quick then full, and full only
  fiber::Loop loop;
  loop.post([&] {
    for (const auto& c : cases) {
      HomeList quick, full;
      // Each decoder gets a record and a body of its own, so the second result owes nothing to the
      // first.
      got.emplace_back(decodeJson(nested(c.depth), quick), decodeJsonFully(JsonBody(nested(c.depth)), full));
    }
    // Lets loop.run() below return once the decodes are done.
    loop.stop();
  });
  loop.run();
  // Confirms that the posted work ran to its end before `got` and `cases` are walked by the same
  // index.
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].depth);
    for (const Failure& f : {got[i].first, got[i].second}) {
      if (cases[i].decodes) {
        EXPECT_EQ(f, std::nullopt);
      } else {
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f.kind(), FailureKind::Decode);
        EXPECT_NE(f->find(tooDeep), std::string::npos) << *f;
      }
    }
  }
}

// 3,000 rounds of a three-byte character and a quote make 12,000 bytes of text, 15,000 in the body
// with the backslashes.
TEST(JsonDecode, LongStringsWithEscapesArriveWhole) {
  // Boost hands escaped strings over in parts once they outgrow its buffer.
  std::string name;
  std::string wire;
  for (int i = 0; i < 3000; ++i) {
    name += "宿\"";
    wire += "宿\\\"";
  }
  Home home;
  // Both keys match the same field, so the second string must replace the first. If its parts were
  // appended to what the first one left, the name would come out twice as long.
  ASSERT_EQ(decodeJson("{\"name\":\"" + wire + "\",\"NAME\":\"" + wire + "\"}", home), std::nullopt);
  EXPECT_EQ(std::string(home.Name), name);
}

}  // namespace
}  // namespace bm
