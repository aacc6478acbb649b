/*
 * Assembles load report documents in memory and feeds them to the comparison. The ReportBuilder
 * constructor lays down the sections with default contents, chained calls then append to or
 * overwrite parts of the one document they share, and build() copies it out. An operation has to
 * be added before its levels or failures, which look it up by name. simulatedRun passes seeded
 * random answer times through the same builder, while compared() wraps documents into two sides,
 * and rowIn picks a row from the result.
 */
#include "compare/report_builder.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "compare/comparison.h"
#include "compare/report_shapes.h"
#include "report/recording/log_histogram.h"

namespace bm::compare::testing {
namespace {

double round3(double v) { return std::round(v * 1000) / 1000; }

}  // namespace

// The recorder's own statement of its scheme, so that the reader is tested on what runs write.
json::object histogramScheme() { return report::histogramScheme(); }

// Percentiles are read back from bucket counts, not from the sorted answers, so they are only as
// fine as the buckets. Times come in as ms and are bucketed in ns: 2.5 ms becomes 2500000.
json::object quantiles(const std::vector<double>& ms, bool histogram) {
  std::map<std::size_t, std::uint64_t> counts;
  double sum = 0, max = 0;
  for (double v : ms) {
    ++counts[report::buckets::indexOf(static_cast<std::int64_t>(v * 1e6))];
    sum += v;
    max = std::max(max, v);
  }
  auto at = [&](double q) {
    if (ms.empty()) return 0.0;
    // Of 10 answers p90 is the 9th and p99, ceil(9.9), the 10th. The 1e-9 keeps a product that
    // rounding left just above a whole number from moving up one rank.
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * double(ms.size()) - 1e-9)));
    std::uint64_t seen = 0;
    // The map yields buckets by ascending index, so the running count meets the rank in order. A
    // bucket's midpoint can lie above the largest answer, hence the cap at max.
    for (auto [index, n] : counts)
      if ((seen += n) >= rank) return std::min(report::buckets::midpointOf(index) / 1e6, max);
    return max;
  };
  json::object q{{"count", ms.size()},
                 {"mean", ms.empty() ? 0.0 : round3(sum / double(ms.size()))},
                 {"p50", round3(at(0.5))},
                 {"p90", round3(at(0.9))},
                 {"p99", round3(at(0.99))},
                 {"max", round3(max)}};
  if (histogram) {
    json::array h;
    for (auto [index, n] : counts) h.push_back(json::array{index, n});
    q["histogram"] = std::move(h);
  }
  return q;
}

ReportBuilder::ReportBuilder(int schema) : schema_(schema) {
  doc_["schema"] = schema;
  if (schema >= 2) doc_["histogram_scheme"] = histogramScheme();
  doc_["settings"] = json::object{{"target", "http://127.0.0.1:1"}, {"bench_id", "test"}, {"mode", "load"},
                                  {"started_at", "2026-12-15T11:46:42Z"}, {"duration_s", 121.0}};
  doc_["result"] = json::object{{"pass", true}, {"score", 1000}, {"success_count", 100}, {"failure_count", 0},
                                {"errors_dict", json::object()}};
  for (const char* list : {"operations", "scenarios", "levels", "timeline", "events", "failures"})
    doc_[list] = json::array();
}

ReportBuilder& ReportBuilder::mode(std::string mode) {
  doc_["settings"].as_object()["mode"] = mode;
  return *this;
}

ReportBuilder& ReportBuilder::record(double score, double successes, double failures, bool pass) {
  json::object& r = doc_["result"].as_object();
  r["score"] = score;
  r["success_count"] = successes;
  r["failure_count"] = failures;
  r["pass"] = pass;
  return *this;
}

// Gives the first match if a name was added twice. The reference points into the operations array,
// so it must not be kept across another op(), which may reallocate it.
json::object& ReportBuilder::opNamed(const std::string& name) {
  for (json::value& v : doc_["operations"].as_array())
    if (v.as_object()["name"] == name.c_str()) return v.as_object();
  throw std::runtime_error("no operation " + name);
}

// Only last_byte and total_ms follow the times in ms: first_byte is a flat 1 ms per answer, and
// both sizes are the same product, 3000 for three answers of 1000 bytes.
ReportBuilder& ReportBuilder::op(const std::string& name, const std::string& group, const std::vector<double>& ms,
                                 double bytesPerExchange) {
  double total = 0;
  for (double v : ms) total += v;
  doc_["operations"].as_array().push_back(json::object{
      {"name", name},
      {"group", group},
      {"count", ms.size()},
      {"failures", json::object()},
      {"bytes_raw", bytesPerExchange * double(ms.size())},
      {"bytes_decoded", bytesPerExchange * double(ms.size())},
      {"total_ms", round3(total)},
      {"first_byte", quantiles(std::vector<double>(ms.size(), 1.0), schema_ >= 2)},
      {"last_byte", quantiles(ms, schema_ >= 2)}});
  return *this;
}

ReportBuilder& ReportBuilder::opLevel(const std::string& name, int level, double pool, const std::vector<double>& ms,
                                      int lastLevel) {
  json::object entry = quantiles(ms, true);
  entry["level"] = level;
  if (lastLevel >= 0) entry["last_level"] = lastLevel;
  entry["pool_size"] = pool;
  json::object& op = opNamed(name);
  // operator[] inserts a null for a missing key, so an operation's first level turns it into an
  // array and later ones append.
  if (!op["by_level"].is_array()) op["by_level"] = json::array();
  op["by_level"].as_array().push_back(std::move(entry));
  return *this;
}

ReportBuilder& ReportBuilder::opFailures(const std::string& name, const std::string& kind, double n) {
  opNamed(name)["failures"].as_object()[kind] = n;
  return *this;
}

ReportBuilder& ReportBuilder::scenario(const std::string& name, const std::vector<double>& ms, double failures) {
  doc_["scenarios"].as_array().push_back(json::object{{"num", 1}, {"name", name}, {"visits", ms.size()},
                                                      {"failures", failures}, {"bot_visits", 0},
                                                      {"duration", quantiles(ms, schema_ >= 2)}});
  return *this;
}

// Ten answers count as one visit, by integer division: 25 answers give 2 visits. duration and
// exchange are filled from the same times.
ReportBuilder& ReportBuilder::level(int level, double pool, double start, double end,
                                    const std::vector<double>& answerMs, int lastLevel) {
  doc_["levels"].as_array().push_back(json::object{{"level", level},
                                                   {"start_s", start},
                                                   {"end_s", end},
                                                   {"pool_size", pool},
                                                   {"visits", answerMs.size() / 10},
                                                   {"failures", 0},
                                                   {"duration", quantiles(answerMs, schema_ >= 2)},
                                                   {"exchange", quantiles(answerMs, schema_ >= 2)}});
  if (lastLevel >= 0) doc_["levels"].as_array().back().as_object()["last_level"] = lastLevel;
  return *this;
}

// Repeating a text adds another row to the list but overwrites its errors_dict entry;
// failure_count is not touched.
ReportBuilder& ReportBuilder::failure(const std::string& text, double count) {
  doc_["failures"].as_array().push_back(json::object{{"text", text}, {"kind", "check"}, {"count", count}});
  doc_["result"].as_object()["errors_dict"].as_object()[text] = count;
  return *this;
}

ReportBuilder& ReportBuilder::second(double answers, double pool, int level,
                                     const std::map<std::string, double>& groupP50,
                                     const std::map<std::string, double>& groupP99) {
  json::array& t = doc_["timeline"].as_array();
  json::object groups;
  for (const auto& [g, p50] : groupP50) {
    auto p99 = groupP99.find(g);
    // A group without a p99 gets three times its p50, so 40 ms gives 120. A group named only in
    // groupP99 is left out.
    groups[g] = json::object{{"count", 10}, {"p50", p50}, {"p99", p99 == groupP99.end() ? 3 * p50 : p99->second}};
  }
  // The second's number is the timeline's length before the push, so calls have to come in time
  // order.
  json::object s{{"t", t.size()}, {"answers", answers}, {"failures", 0}, {"pool_size", pool},
                 {"groups", std::move(groups)}};
  if (pool > 0) s["level"] = level;
  t.push_back(std::move(s));
  return *this;
}

json::object ReportBuilder::build() const { return doc_; }

// For a given seed, adding or moving a draw changes the numbers after it. The distributions'
// algorithms are left to the standard library, so another one may give a different run.
json::object simulatedRun(const RunModel& m, std::uint64_t seed, int schema) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  const double runShift = std::exp(m.runOffset * normal(rng));
  // Never below the target's own pace: a fast op cannot get faster than 0.
  const double runShiftMs = m.runOffsetMs * std::fabs(normal(rng));
  std::map<std::string, std::vector<double>> byOp;
  std::map<std::string, std::map<int, std::vector<double>>> byOpLevel;
  std::vector<double> all;
  ReportBuilder b(schema);
  double answersTotal = 0;
  int t = 0;
  for (int level = 0; level < m.levels; ++level) {
    std::vector<double> levelAnswers;
    double shift = 1;
    const double levelShiftMs = m.levelOffsetMs * std::fabs(normal(rng));
    for (int s = 0; s < m.secondsPerLevel; ++s, ++t) {
      // t counts on across levels while shift goes back to 1 at each. With 12 s levels and a
      // wander of 5, level 1 starts at t = 12 and runs unshifted until t = 15.
      if (t % m.wanderSeconds == 0) shift = std::exp(m.windowWander * normal(rng));
      std::map<std::string, std::vector<double>> byGroup;
      double answers = 0;
      for (const RunModel::Op& op : m.ops) {
        std::poisson_distribution<int> count(op.perSecond);
        // Growth compounds by level: 40 ms at 0.05 is 40 * 1.05^2 = 44.1 ms at level 2, before the
        // shifts.
        const double median = op.medianMs * std::pow(1 + m.growthPerLevel, level) * shift * runShift;
        std::lognormal_distribution<double> time(std::log(median), m.sigma);
        for (int k = count(rng); k > 0; --k) {
          // The ms delays are added after the draw, so they do not scale with the median and weigh
          // most on fast operations.
          const double v = std::max(0.01, time(rng) + op.delayMs + runShiftMs + levelShiftMs);
          byOp[op.name].push_back(v);
          byOpLevel[op.name][level].push_back(v);
          byGroup[op.group].push_back(v);
          levelAnswers.push_back(v);
          ++answers;
        }
      }
      std::map<std::string, double> p50, p99;
      for (auto& [g, v] : byGroup) {
        json::object q = quantiles(v, false);
        p50[g] = q["p50"].to_number<double>();
        p99[g] = q["p99"].to_number<double>();
      }
      b.second(answers, 3.0 * (level + 1), level, p50, p99);
      answersTotal += answers;
    }
    b.level(level, 3.0 * (level + 1), level * m.secondsPerLevel, (level + 1) * m.secondsPerLevel, levelAnswers);
  }
  // Operations come last because their quantiles need the whole run, and op() goes before
  // opLevel(), whose lookup throws otherwise. A level without answers for an operation gets no
  // entry.
  for (const RunModel::Op& op : m.ops) {
    b.op(op.name, op.group, byOp[op.name]);
    if (schema >= 3)
      for (const auto& [level, ms] : byOpLevel[op.name]) b.opLevel(op.name, level, 3.0 * (level + 1), ms);
  }
  // A slower run scores lower: with a shift of 1.03, 10000 becomes 9709. The ms delays leave the
  // score alone. Successes use the same ten answers a visit as level().
  b.record(std::round(m.score / runShift), std::round(answersTotal / 10), 0);
  return b.build();
}

RunModel sixOperations() {
  RunModel m;
  m.ops = {{"GET /api/v1/homes", "search", 30, 40},
           {"GET /api/v1/home/{id}", "home", 20, 30},
           {"GET /api/v1/home/{id}/calendar", "calendar", 25, 30},
           {"GET /api/v1/user/{id}/reservation_home", "reservation", 20, 20},
           {"POST /api/v1/reservation_home", "reservation", 40, 15},
           {"GET photo", "photo", 3, 60}};
  m.levels = 12;
  m.secondsPerLevel = 10;
  m.sigma = 0.25;
  m.growthPerLevel = 0.05;
  m.runOffset = 0;
  // Two runs of one build: every answer of one run some ms apart from the other's, and by more or less at
  // each level (the closed loop's pace wanders, tens of ms at equal load against the reference target).
  m.runOffsetMs = 4;
  m.levelOffsetMs = 8;
  return m;
}

Side sideOf(std::string name, const std::vector<json::object>& docs) {
  Side s;
  s.name = std::move(name);
  for (const json::object& d : docs) {
    Run r;
    r.path = s.name + "/" + std::to_string(s.runs.size()) + "/report.json";
    r.doc = d;
    r.schema = static_cast<int>(d.at("schema").to_number<double>());
    if (r.schema >= 2) r.scheme = schemeOf(d);
    s.runs.push_back(std::move(r));
  }
  return s;
}

json::object compared(const std::vector<json::object>& base, const std::vector<json::object>& next) {
  Result<json::object> c = compareSides(sideOf("BASE", base), sideOf("NEW", next));
  EXPECT_TRUE(c.ok()) << (c ? "" : c.failure());
  // EXPECT_TRUE does not stop the test, so after a failed comparison the caller goes on with an
  // empty object, on which rowIn's at() throws.
  return c ? c.value() : json::object{};
}

// The row is a reference into c, so c must outlive it: pass a named object, not the temporary from
// compared(). A missing list throws; only a missing row gives the empty object.
const json::object& rowIn(const json::object& c, std::string_view list, std::string_view name) {
  for (const json::value& v : c.at(list).as_array())
    if (v.as_object().at("name").as_string() == name) return v.as_object();
  static const json::object none;
  ADD_FAILURE() << "no row " << name << " in " << list;
  return none;
}

}  // namespace bm::compare::testing
