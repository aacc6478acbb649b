#pragma once
// Report documents of load runs built for the comparison's tests: answer times given one by one, or a whole
// run simulated from a model of the target (levels, seconds, a wander between windows, an offset per run).
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "compare/load.h"

namespace bm::compare::testing {

namespace json = boost::json;

// A quantiles object of these answer times in ms, with the recorder's percentiles (nearest rank, the
// bucket's midpoint, never past the maximum) and, when `histogram`, its sparse histogram.
json::object quantiles(const std::vector<double>& ms, bool histogram = true);
json::object histogramScheme();

class ReportBuilder {
 public:
  explicit ReportBuilder(int schema = 2);

  ReportBuilder& mode(std::string mode);
  ReportBuilder& record(double score, double successes, double failures, bool pass = true);
  ReportBuilder& op(const std::string& name, const std::string& group, const std::vector<double>& ms,
                    double bytesPerExchange = 1000);
  ReportBuilder& opFailures(const std::string& name, const std::string& kind, double n);
  // The operation's answers at one load level (schema 3), or at a window of levels from `level` to `lastLevel`.
  ReportBuilder& opLevel(const std::string& name, int level, double pool, const std::vector<double>& ms,
                         int lastLevel = -1);
  ReportBuilder& scenario(const std::string& name, const std::vector<double>& ms, double failures = 0);
  ReportBuilder& level(int level, double pool, double start, double end, const std::vector<double>& answerMs,
                       int lastLevel = -1);
  ReportBuilder& failure(const std::string& text, double count);
  // One second of the timeline.
  ReportBuilder& second(double answers, double pool, int level, const std::map<std::string, double>& groupP50,
                        const std::map<std::string, double>& groupP99 = {});

  json::object build() const;

 private:
  json::object& opNamed(const std::string& name);

  int schema_;
  json::object doc_;
};

// A load run against a target whose answer times are log-normal around each operation's median.
struct RunModel {
  struct Op {
    std::string name, group;
    double medianMs;        // at level 0
    double perSecond;       // answers a second
    double delayMs = 0;     // added to every answer (a slowed route)
  };
  std::vector<Op> ops;
  int levels = 5, secondsPerLevel = 20;
  double growthPerLevel = 0.15;  // the median grows with the pool
  double sigma = 0.5;            // of the log of one answer time
  int wanderSeconds = 5;         // how long the target keeps one shift of its answer times
  double windowWander = 0.04;    // sd of the log of that shift
  double runOffset = 0.03;       // sd of the log of the whole run's shift
  double runOffsetMs = 0;        // scale of a delay in ms of every answer of the run (the target's pace that run)
  double levelOffsetMs = 0;      // scale of a delay in ms of every answer of one level (its pace that level)
  double score = 10000;
};
json::object simulatedRun(const RunModel& model, std::uint64_t seed, int schema = 2);
// Six operations like the reference target's, at 12 levels of 10 s: enough answers at each level.
RunModel sixOperations();

// A side of these documents, as bench-compare would have loaded them from files.
Side sideOf(std::string name, const std::vector<json::object>& docs);
// compare.json of the two sides; a failure fails the test.
json::object compared(const std::vector<json::object>& base, const std::vector<json::object>& next);
// The row named `name` of the comparison's list `list` ("operations", "scenarios", ...); an empty row and a
// failed test when there is none.
const json::object& rowIn(const json::object& c, std::string_view list, std::string_view name);

}  // namespace bm::compare::testing
