#include "compare/matched_levels.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "compare/compared_rows.h"
#include "compare/quantile_interval.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct LevelP50 {
  double p50 = kNoValue;
  double sd = kNoValue;  // of the p50 within the side, from its interval's order statistics
  std::uint64_t answers = 0;
  double poolSize = kNoValue;
};

std::optional<LevelP50> p50At(const OperationLevels& levels, int level) {
  auto it = levels.find(level);
  if (it == levels.end() || it->second.answers.total < kMinLevelAnswers) return std::nullopt;
  const Histogram& h = it->second.answers;
  const Interval i = quantileInterval(h, 0.5);
  return LevelP50{h.quantile(0.5), (i.hi - i.lo) / 2 / 1.96, h.total, it->second.poolSize};
}

// The median p50 change at `level` of every operation but `except` that both sides answered enough there.
std::optional<double> commonAt(const LevelTable& base, const LevelTable& next, int level, std::string_view except) {
  std::vector<double> changes;
  for (const auto& [name, levels] : base.operations) {
    if (name == except) continue;
    auto other = next.operations.find(name);
    if (other == next.operations.end()) continue;
    const auto b = p50At(levels, level), n = p50At(other->second, level);
    if (b && n) changes.push_back(n->p50 - b->p50);
  }
  if (changes.size() < kMinOthers) return std::nullopt;
  return median(std::move(changes));
}

std::string aboutCount(double n) {
  // Two significant digits: the estimate is no finer.
  const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(std::max(n, 1.0))) - 1));
  return report::formatCount(std::ceil(n / scale) * scale);
}

void judgeAgainstRest(AgainstRest& a, std::size_t family) {
  const std::size_t k = a.points.size();
  if (k < kMinLevels) {
    a.halfWidth = kNoValue;
    a.verdict = Verdict::CantTell;
    a.settle = "needs " + std::to_string(kMinLevelAnswers) + " answers a side at " + std::to_string(kMinLevels) +
               " or more load levels that both runs reached (it has them at " + std::to_string(k) + ")";
    return;
  }
  const double each = kFamilyError / double(std::max<std::size_t>(family, 1));
  const boost::math::students_t t(double(k - 1));
  a.halfWidth *= boost::math::quantile(t, 1 - each / 2);
  a.floor = std::max(kFloorMs, kFloorShare * a.baseP50);
  a.margin = std::max(kMarginMs, kMarginShare * a.baseP50);
  a.smallest = std::max(a.halfWidth, a.floor);
  const double lo = a.estimate - a.halfWidth, hi = a.estimate + a.halfWidth;
  if (lo > 0 && a.estimate >= a.floor) {
    a.verdict = Verdict::Higher;
  } else if (hi < 0 && -a.estimate >= a.floor) {
    a.verdict = Verdict::Lower;
  } else if (std::fabs(a.estimate) + a.halfWidth <= a.margin) {
    a.verdict = Verdict::WithinNoise;
  } else {
    a.verdict = Verdict::CantTell;
    // The interval narrows with the square root of the answers: how many would make it either rule out the
    // margin or exclude no change.
    const double size = std::fabs(a.estimate);
    const double aim = std::max(a.margin - size, size >= a.floor ? size : 0.0);
    const double now = double(a.baseAnswers + a.nextAnswers) / 2;
    const double needed = now * std::pow(a.halfWidth / aim, 2);
    a.settle = "needs about " + aboutCount(needed) + " answers per side at matched levels (it has " +
               report::formatCount(std::round(now)) + "), or repeated runs";
  }
}

}  // namespace

LevelTable levelTable(const std::vector<const Run*>& runs, std::string_view sideName) {
  LevelTable table;
  for (const Run* r : runs) {
    if (!r->scheme) continue;
    bool any = false;
    std::size_t index = 0;
    for (const json::object* op : objectsIn(&r->doc, "operations")) {
      ++index;
      const json::value* list = op->if_contains("by_level");
      if (!list) continue;
      const std::string_view name = textIn(op, "name");
      if (!malformation(*op).empty()) continue;  // named in the notes with the other malformed rows
      const json::array* levels = list->if_array();
      auto problem = [&](const std::string& what) {
        table.problems.push_back(std::string(sideName) + ": " + r->path + ": operation " +
                                 (name.empty() ? "#" + std::to_string(index) : "\"" + std::string(name) + "\"") +
                                 " " + what + "; left out of the comparison at equal load");
      };
      if (!levels) {
        problem("has answer times per level that are not a list");
        continue;
      }
      any = true;
      OperationLevels& mine = table.operations[std::string(name)];
      for (const json::value& v : *levels) {
        const json::object* entry = v.if_object();
        const double level = numberIn(entry, "level", -1);
        std::optional<Histogram> h = histogramOf(entry, *r->scheme);
        if (!entry || level < 0 || level != std::floor(level) || !h) {
          problem("has a level entry that breaks the histogram scheme");
          continue;
        }
        LevelAnswers& at = mine[int(level)];
        at.answers = merged({&at.answers, &*h});
        at.poolSize = numberIn(entry, "pool_size", kNoValue);
      }
    }
    if (any) ++table.runsWithLevels;
  }
  return table;
}

LevelTable levelTable(const Side& side) {
  std::vector<const Run*> runs;
  for (const Run& r : side.runs) runs.push_back(&r);
  return levelTable(runs, side.name);
}

std::map<std::string, AgainstRest, std::less<>> againstRest(const LevelTable& base, const LevelTable& next) {
  std::map<std::string, AgainstRest, std::less<>> out;
  for (const auto& [name, baseLevels] : base.operations) {
    auto nextIt = next.operations.find(name);
    if (nextIt == next.operations.end()) continue;
    AgainstRest& a = out[name];
    // Levels weigh by how precisely their answers fix the difference: the inverse of its variance.
    double weights = 0, weighted = 0, weightedBase = 0;
    std::vector<double> weight;
    for (const auto& [level, _] : baseLevels) {
      const auto b = p50At(baseLevels, level), n = p50At(nextIt->second, level);
      if (!b || !n) continue;
      const auto common = commonAt(base, next, level, name);
      if (!common) continue;
      const double variance = b->sd * b->sd + n->sd * n->sd;
      if (!(variance > 0) || !std::isfinite(variance)) continue;
      LevelPoint p{level, b->poolSize, b->p50, n->p50, b->answers, n->answers, *common, n->p50 - b->p50 - *common};
      const double w = 1 / variance;
      weights += w;
      weighted += w * p.against;
      weightedBase += w * p.base;
      weight.push_back(w);
      a.baseAnswers += b->answers;
      a.nextAnswers += n->answers;
      a.points.push_back(p);
    }
    if (a.points.empty()) continue;
    a.estimate = weighted / weights;
    a.baseP50 = weightedBase / weights;
    // The standard error: what the answers alone allow, widened when the levels scatter more than that (the
    // runs drifted apart for this operation alone).
    double scatter = 0;
    for (std::size_t i = 0; i < a.points.size(); ++i)
      scatter += weight[i] * std::pow(a.points[i].against - a.estimate, 2);
    const double excess = a.points.size() > 1 ? scatter / double(a.points.size() - 1) : 1;
    a.halfWidth = std::sqrt(std::max(1.0, excess) / weights);
  }
  std::size_t family = 0;
  for (const auto& [_, a] : out) family += a.points.size() >= kMinLevels;
  for (auto& [_, a] : out) judgeAgainstRest(a, family);
  return out;
}

double commonChange(const LevelTable& base, const LevelTable& next) {
  std::vector<int> levels;
  for (const auto& [_, byLevel] : base.operations)
    for (const auto& [level, __] : byLevel)
      if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
  double sum = 0;
  int n = 0;
  for (int level : levels)
    if (const auto c = commonAt(base, next, level, "")) {
      sum += *c;
      ++n;
    }
  return n ? sum / n : kNoValue;
}

}  // namespace bm::compare
