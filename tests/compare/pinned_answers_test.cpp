// The comparison's answers on fixed simulated reports, held against the answers recorded in
// pinned_answers.json: reworking how the comparison is built must not move them. Set BM_WRITE_PINNED to a
// path to record them anew (only when an answer is meant to change).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compare/report_builder.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using testing::compared;
using testing::RunModel;
using testing::simulatedRun;
using testing::sixOperations;

// Each report gets its own seed, counted up from `from`: runs(plain, 10, 3) simulates seeds 10, 11
// and 12. The first seeds of two sides must therefore lie at least n apart, or the sides would
// share a run.
std::vector<json::object> runs(const RunModel& m, std::uint64_t from, int n) {
  std::vector<json::object> out;
  for (int i = 0; i < n; ++i) out.push_back(simulatedRun(m, from + std::uint64_t(i), 3));
  return out;
}

// An absent key becomes null instead of throwing, so a figure that vanishes from the comparison
// still reaches expectSame, where null against a recorded number is a mismatch.
json::value field(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v ? *v : json::value(nullptr);
}

// What the two questions answered, and nothing of how the page words it.
json::object answers(const json::object& c) {
  json::array operations;
  // Rows keep the order in which the comparison lists them. As expectSame walks arrays by index, a
  // changed order of operations counts as a changed answer too.
  for (const json::value& v : c.at("operations").as_array()) {
    const json::object& op = v.as_object();
    json::object a{{"name", op.at("name")}, {"verdict", op.at("verdict")}};
    // An operation may come without against_rest, or with one that is no object; it is then pinned
    // by name and verdict alone. The if_contains test comes first because at() throws on an absent
    // key.
    if (const json::object* rest = op.if_contains("against_rest") ? op.at("against_rest").if_object() : nullptr)
      for (std::string_view key : {"verdict", "estimate", "half_width", "interval", "levels", "base_p50"})
        a[std::string("against_rest.") + std::string(key)] = field(*rest, key);
    operations.push_back(std::move(a));
  }
  const json::object& target = c.at("whole_target").as_object();
  json::array measures;
  for (const json::value& v : target.at("measures").as_array()) {
    json::object m;
    for (std::string_view key : {"key", "base", "new", "shift", "interval", "p", "verdict"})
      m[key] = field(v.as_object(), key);
    measures.push_back(std::move(m));
  }
  json::object counts;
  for (std::string_view key : {"faster", "slower", "within_noise", "cant_tell", "whole_target"})
    counts[key] = field(c.at("verdict").as_object(), key);
  return {{"operations", std::move(operations)},
          {"whole_target", {{"verdict", target.at("verdict")}, {"measures", std::move(measures)}}},
          {"counts", std::move(counts)}};
}

// Equal, numbers within the last rounded digit.
void expectSame(const json::value& want, const json::value& got, const std::string& where) {
  // Any two numbers are compared by value, whether JSON holds them as integers or doubles. With a
  // tolerance of 0.0011, 1.234 against 1.235 passes and 1.234 against 1.236 fails.
  if (want.is_number() && got.is_number()) {
    EXPECT_NEAR(want.to_number<double>(), got.to_number<double>(), 0.0011) << where;
  } else if (want.is_object() && got.is_object()) {
    // The loop below visits only the recorded keys, so this size check is what catches a key that
    // was added.
    EXPECT_EQ(want.as_object().size(), got.as_object().size()) << where << ": " << got;
    for (const auto& item : want.as_object()) {
      const json::value* g = got.as_object().if_contains(item.key());
      if (!g) {
        ADD_FAILURE() << where << "." << item.key() << " is missing";
        continue;
      }
      expectSame(item.value(), *g, where + "." + std::string(item.key()));
    }
  } else if (want.is_array() && got.is_array()) {
    // The loop indexes both arrays by the same i, so unequal sizes must stop here. The assertion
    // leaves only this nested call; the caller goes on with its remaining members.
    ASSERT_EQ(want.as_array().size(), got.as_array().size()) << where << ": " << got;
    for (std::size_t i = 0; i < want.as_array().size(); ++i)
      expectSame(want.as_array()[i], got.as_array()[i], where + "[" + std::to_string(i) + "]");
  } else {
    // Strings, booleans and nulls end up here, and so do two values of different kinds, which
    // never compare equal.
    EXPECT_EQ(want, got) << where;
  }
}

TEST(PinnedAnswers, TheQuestionsAnswerAsRecorded) {
  const RunModel plain = sixOperations();
  // The variants are copies of the plain model, so only the fields set here tell them apart from
  // it.
  RunModel delayed = plain;
  delayed.ops[3].delayMs = 5;
  RunModel slowed = plain;
  for (RunModel::Op& o : slowed.ops) o.delayMs = 10;
  slowed.score = 8000;
  const struct {
    const char* name;
    std::vector<json::object> base, next;
  } cases[] = {
      {"plain pair", runs(plain, 1, 1), runs(plain, 101, 1)},
      {"a route delayed 5 ms, one run a side", runs(plain, 2, 1), runs(delayed, 52, 1)},
      {"a route delayed 5 ms, three runs a side", runs(plain, 10, 3), runs(delayed, 20, 3)},
      {"plain repeats, four a side", runs(plain, 30, 4), runs(plain, 40, 4)},
      {"the whole target 10 ms slower, four a side", runs(plain, 50, 4), runs(slowed, 60, 4)},
  };
  json::object got;
  // The case name is the key in the recorded file, so renaming a case fails the test until the
  // answers are recorded anew.
  for (const auto& c : cases) got[c.name] = answers(compared(c.base, c.next));

  // Recording comes before the pinned file is opened, so it works even when there is none yet. The
  // skip ends the test, so a recording run is not shown as a passed comparison.
  if (const char* path = std::getenv("BM_WRITE_PINNED")) {
    std::ofstream(path) << json::serialize(got) << "\n";
    GTEST_SKIP() << "recorded into " << path;
  }
  std::ifstream in(std::string(BM_COMPARE_PINNED));
  ASSERT_TRUE(in) << BM_COMPARE_PINNED;
  std::stringstream text;
  text << in.rdbuf();
  const json::object want = json::parse(text.str()).as_object();
  // Equal sizes together with the lookup of each recorded name below mean that both sides hold
  // exactly the same cases.
  ASSERT_EQ(want.size(), got.size());
  for (const auto& item : want) {
    ASSERT_TRUE(got.contains(item.key())) << item.key();
    expectSame(item.value(), got.at(item.key()), std::string(item.key()));
  }
}

}  // namespace
}  // namespace bm::compare
