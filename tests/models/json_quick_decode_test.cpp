/*
 * Holds the quick JSON decoder to the full one. Tables pair each body with whether the quick path
 * is expected to take it; whichever way that goes, decodeJson must end in the same record and the
 * same failure as decodeJsonFully. Many of the bodies come from swapping one fragment of a sample
 * home and wrapping it in a list. Two further tests are about memory: a body cut short inside a
 * larger buffer, and list texts that must point into the shared body.
 */
#include "models/json_quick_decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "models/json_decode.h"

namespace bm {
namespace {

// Fragments passed to home() must be spelled exactly as they stand here, quotes included where
// they are part of the search.
const std::string kHome =
    R"({"id":"h1","name":"海の家","address":"東京都港区1-2-3","location":"東京都","max_people_num":4,)"
    R"("description":"説明","catch_phrase":"キャッチ","attribute":"属性","style":"和室","price":12000,)"
    R"("photo_1":"/p/1","photo_2":"/p/2","photo_3":"/p/3","photo_4":"/p/4","photo_5":"/p/5",)"
    R"("rate":4.53,"owner_id":"o9"})";

// The altered home goes first and an untouched one second, so a decoder that loses its place in
// the first record also gets the second one wrong.
std::string homeList(const std::string& firstHome) {
  return R"({"count":2,"homes":[)" + firstHome + "," + kHome + "]}";
}

// kHome with `from` replaced by `to`.
std::string home(const std::string& from, const std::string& to) {
  std::string h = kHome;
  // Only the first match is replaced. A fragment that is not in kHome makes find return npos, and
  // replace then throws std::out_of_range, so a mistyped case fails instead of quietly testing the
  // unaltered home. Searching for "id" with its quotes does not hit owner_id.
  h.replace(h.find(from), from.size(), to);
  return h;
}

template <class T>
bool quickTakes(const std::string& body) {
  T out;
  TextArena* arena = nullptr;
  // The branch is dropped at compile time for a record type with no arena member, so one template
  // serves lists and plain results alike; those types pass a null arena.
  if constexpr (requires { out.arena; }) arena = &out.arena;
  // The second argument is the length of the memory from the body's start, which may be more than
  // the body itself. For a string that is its capacity.
  return json_quick::tryDecode(body, body.capacity(), &out, json_fields::opsOf<T>(), arena);
}

// Decodes with and without the quick path; both must give the same record or the same failure text.
template <class T>
void expectSameAsFull(const std::string& body) {
  T quick, full;
  const Failure a = decodeJson(body, quick);
  const Failure b = decodeJsonFully(body, full);
  // This check does not stop the test, so the records are compared after a failure too: what a
  // failed decoding leaves behind must also agree.
  EXPECT_EQ(a, b);
  EXPECT_EQ(quick, full);
}

struct Case {
  const char* name;
  std::string body;
  bool quick;  // whether the quick path decodes it rather than leaving it to the full decoder
  // Both defaults are tied to HomeList. A case for another record type has to give takes and
  // compare together, or its body would be decoded as a list of homes.
  std::function<bool(const std::string&)> takes = quickTakes<HomeList>;
  std::function<void(const std::string&)> compare = expectSameAsFull<HomeList>;
};

TEST(JsonQuickDecode, TakesWellFormedAnswersAndLeavesTheRestToTheFullDecoder) {
  // A false means only that the quick path declines, not that the body is bad: the full decoder
  // then decides. The number cases sit just past a limit: 9223372036854775808 is 2^63, one more
  // than a signed 64-bit integer holds, and 1e400 and 1e-400 lie beyond a double's range at its
  // large and small ends.
  const Case cases[] = {
      {"a plain list", homeList(kHome), true},
      {"keys in another order", homeList(R"({"owner_id":"o1","id":"h2","rate":1,"name":"x"})"), true},
      {"an escaped text", homeList(home(R"("説明")", R"("\u6d77\n\"q\"")")), true},
      {"an escape after the first eight bytes", homeList(home("説明", R"(説明説明\n)")), true},
      {"escaped texts with plain ones between",
       R"({"count":2,"homes":[{"id":"a\\b","name":"x","photo_1":"\"p\"","owner_id":"o"},)" + kHome + "]}", true},
      {"nulls for a text, a number and the list's elements", homeList(home(R"("/p/1")", "null")), true},
      {"a null element", R"({"count":2,"homes":[null,)" + kHome + "]}", true},
      {"a null list", R"({"count":2,"homes":null})", true},
      {"a duplicate key: the last wins", homeList(home(R"("name":"海の家")", R"("name":"a","name":"b")")), true},
      {"a duplicate list decodes into the elements there", R"({"homes":[)" + kHome + R"(],"homes":[{"id":"z"}]})",
       true},
      {"whitespace everywhere", " {\n\"count\" : 1 ,\t\"homes\" : [ " + kHome + " ] } \n", true},
      {"a negative zero and an integer for a real", homeList(home("4.53", "-0")), true},
      {"an integer for a real", homeList(home("4.53", "4")), true},
      {"an unknown key", homeList(home(R"("id")", R"("extra":[1,{"a":2}],"id")")), false},
      {"a key in another case", homeList(home(R"("name")", R"("Name")")), false},
      {"an escaped key", homeList(home(R"("name")", R"("n\u0061me")")), false},
      {"a fraction for an integer", homeList(home("12000", "12000.0")), false},
      {"an integer beyond 64 bits", homeList(home("12000", "9223372036854775808")), false},
      {"a real that underflows", homeList(home("4.53", "1e-400")), false},
      {"a real beyond a double", homeList(home("4.53", "1e400")), false},
      {"a zero whose exponent is beyond 32 bits", homeList(home("4.53", "0e5308070807")), false},
      {"a zero with the largest exponent the full decoder takes", homeList(home("4.53", "0.0e-2147483647")), true},
      {"a string for a number", homeList(home("12000", R"("12000")")), false},
      {"an object for a list", R"({"count":1,"homes":{}})", false},
      {"a raw control character in a text", homeList(home("説明", "説\t明")), false},
      {"invalid UTF-8 in a text", homeList(home("説明", "説\xff明")), false},
      {"an escaped lone surrogate", homeList(home("説明", R"(\ud800)")), false},
      {"a truncated body", homeList(kHome).substr(0, 100), false},
      {"an empty body", "", false},
      {"an array at the top", "[]", false},
      {"text after the value", homeList(kHome) + " trailing", false},
      {"a calendar", R"({"items":[{"date":"2021-10-01","available":true},{"date":"2021-10-02","available":false}]})",
       true, quickTakes<Calendar>, expectSameAsFull<Calendar>},
      {"a result", R"({"result":true})", true, quickTakes<ApiResult>, expectSameAsFull<ApiResult>},
      {"a reservation listing", R"({"reservations":[{"reserve_id":"r1","start_date":"2021-10-02",)"
                                R"("end_date":"2021-10-03","number_of_people":2,"reserve_home":)" + kHome + "}]}",
       true, quickTakes<HomeReservations>, expectSameAsFull<HomeReservations>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.takes(c.body), c.quick);
    // Runs for declined bodies as well, where anything the quick attempt left in the record would
    // show up as a difference.
    c.compare(c.body);
  }
}

// The walk checks what lies between the body's structural characters itself; whatever follows the root object
// is not read, as the full decoder does not read it.
TEST(JsonQuickDecode, ChecksTheGrammarBetweenStructuralCharacters) {
  // Left open after its first record, so that each case can add its own ending: with ",]}" the
  // comma stands right before the closing bracket.
  const std::string list = R"({"count":2,"homes":[)" + kHome;
  const Case cases[] = {
      {"a missing comma between fields", R"({"count":2 "homes":[]})", false},
      {"a comma for a colon", R"({"count",2,"homes":[]})", false},
      {"a missing comma between elements", list + " " + kHome + "]}", false},
      {"a comma before the closing bracket", list + ",]}", false},
      {"a comma before the closing brace", R"({"count":1,})", false},
      {"a list closed by a brace", list + "}}", false},
      {"a body that ends after a list's record", list, false},
      {"two values for one key", homeList(home(R"("/p/1")", R"("/p/1" "/p/2")")), false},
      {"a text glued to a letter", homeList(home(R"("/p/1")", R"("/p/1"x)")), false},
      {"a number glued to a letter", homeList(home("12000", "12000x")), false},
      {"a null glued to a letter", homeList(home(R"("/p/1")", "nulls")), false},
      {"true for a text", homeList(home(R"("/p/1")", "true")), false},
      {"an object after the root", homeList(kHome) + R"( {"count":5})", true},
      {"a stray brace after the root", homeList(kHome) + "}", true},
      {"a flag", R"({"result" : false })", true, quickTakes<ApiResult>, expectSameAsFull<ApiResult>},
      {"a cut flag", R"({"result":tru})", false, quickTakes<ApiResult>, expectSameAsFull<ApiResult>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.takes(c.body), c.quick);
    c.compare(c.body);
  }
}

// The walk stops at the body's end even where the memory after it would close the value.
TEST(JsonQuickDecode, ABodyCutShortIsRefusedWhateverFollowsIt) {
  // The inner home is closed but the reservation around it is not, so one more brace would
  // complete the value.
  const std::string cut = R"({"reserve_id":"r1","reserve_home":{"id":"h1"})";
  for (const std::string after : {"}", "]}", R"(,"start_date":"x"})"}) {
    SCOPED_TRACE(after);
    // The padding keeps the memory well past the body: even the shortest continuation, one brace,
    // leaves 65 bytes after the cut.
    const std::string memory = cut + after + std::string(64, ' ');
    HomeReservation out;
    // The view ends at the cut while the second argument covers the whole buffer. A walk that
    // trusted the memory length would find the closing brace and wrongly succeed.
    EXPECT_FALSE(json_quick::tryDecode(std::string_view(memory).substr(0, cut.size()), memory.size(), &out,
                                       json_fields::opsOf<HomeReservation>(), nullptr));
  }
}

// The parser reads past the end of its input: a body with room after it is read in place, any other is
// copied first, and either way a list's texts view the body the list keeps.
TEST(JsonQuickDecode, ListTextsViewTheKeptBodyWithOrWithoutRoomAfterIt) {
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "room after the body" : "no room");
    auto body = std::make_shared<std::string>(homeList(kHome));
    // Either call may move the characters, so both come before the decoding; the addresses
    // compared below must be the ones the decoder saw.
    if (room) body->reserve(body->size() + 64);
    else body->shrink_to_fit();
    HomeList homes;
    // The test keeps its own pointer to the body, so data() can still be compared with the texts
    // afterwards.
    ASSERT_EQ(decodeJson(std::shared_ptr<const std::string>(body), homes), std::nullopt);
    ASSERT_EQ(homes.Homes.size(), 2u);
    const Text& name = homes.Homes[1].Name;
    EXPECT_EQ(name, "海の家");
    // The name has no escapes, so it can be a view. Both of its ends must lie within the body's
    // bytes; a text copied to a buffer of its own would lie elsewhere.
    EXPECT_GE(name.data(), body->data());
    EXPECT_LE(name.data() + name.size(), body->data() + body->size());
  }
}

}  // namespace
}  // namespace bm
