#include "compare/matched_levels.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "compare/compared_rows.h"
#include "compare/quantile_interval.h"
#include "compare/report_shapes.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

struct LevelP50 {
  double p50 = kNoValue;
  double sd = kNoValue;  // of the p50 within the side, from its interval's order statistics
  std::uint64_t answers = 0;
  double poolSize = kNoValue;
  int lastLevel = -1;
};

std::optional<LevelP50> p50At(const OperationLevels& levels, int level) {
  auto it = levels.find(level);
  if (it == levels.end() || it->second.answers.total < kMinLevelAnswers) return std::nullopt;
  const Histogram& h = it->second.answers;
  const Interval i = quantileInterval(h, 0.5);
  return LevelP50{h.quantile(0.5), (i.hi - i.lo) / 2 / kZ95, h.total, it->second.poolSize, it->second.lastLevel};
}

// Both sides' p50 at the levels where both answered enough, per operation that both sides have (with no levels
// when none qualifies): worked out once, since every operation's common change reads all the others'.
struct LevelPair {
  LevelP50 base, next;
};
using LevelPairs = std::map<std::string, std::map<int, LevelPair>, std::less<>>;

LevelPairs pairsOf(const LevelTable& base, const LevelTable& next) {
  LevelPairs out;
  for (const auto& [name, levels] : base.operations) {
    auto other = next.operations.find(name);
    if (other == next.operations.end()) continue;
    auto& mine = out[name];
    for (const auto& [level, _] : levels)
      if (const auto b = p50At(levels, level), n = p50At(other->second, level); b && n && b->lastLevel == n->lastLevel)
        mine[level] = {*b, *n};
  }
  return out;
}

// The median p50 change at `level` of every operation but `except` that both sides answered enough there,
// and the variance its answers alone give it (a median of n: about pi/2n of one change's variance).
struct Common {
  double change = kNoValue, variance = kNoValue;
};
std::optional<Common> commonAt(const LevelPairs& pairs, int level, std::string_view except) {
  std::vector<double> changes;
  double variances = 0;
  for (const auto& [name, levels] : pairs) {
    if (name == except) continue;
    auto at = levels.find(level);
    if (at == levels.end()) continue;
    const LevelPair& p = at->second;
    changes.push_back(p.next.p50 - p.base.p50);
    variances += p.base.sd * p.base.sd + p.next.sd * p.next.sd;
  }
  if (changes.size() < kMinOthers) return std::nullopt;
  const double n = double(changes.size());
  return Common{median(std::move(changes)), kMedianVariance * variances / n / n};
}

std::string aboutCount(double n) {
  // Two significant digits: the estimate is no finer.
  const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(std::max(n, 1.0))) - 1));
  return report::formatCount(std::ceil(n / scale) * scale);
}

void judgeAgainstRest(AgainstRest& a, std::size_t family) {
  const std::size_t k = a.points.size();
  if (a.outsideLevels) {
    a.verdict = Verdict::CantTell;
    a.settle = "answered outside the load levels only (the reset, the uploads): no equal load to compare at";
    return;
  }
  if (k < kMinLevels) {
    a.halfWidth = kNoValue;
    a.verdict = Verdict::CantTell;
    a.settle = "needs " + std::to_string(kMinLevelAnswers) + " answers a side at " + std::to_string(kMinLevels) +
               " or more load levels that both runs reached (it has them at " + std::to_string(k) + ")";
    return;
  }
  const double each = kFamilyError / double(std::max<std::size_t>(family, 1));
  const boost::math::students_t t(double(a.degrees));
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
    const double ratio = std::pow(a.halfWidth / aim, 2);
    if (k < kFewLevels)
      a.settle = "needs more load levels that both runs reached (it has " + std::to_string(k) +
                 "): longer runs, or repeated runs";
    else if (!(ratio < kMostAnswersRatio))
      a.settle = "needs far more answers than a run gives: repeated runs (bench-compare a1 a2 a3 -- b1 b2 b3)";
    else
      a.settle = "needs about " + aboutCount(now * ratio) + " answers per side at matched levels (it has " +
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
        // Repeats that ended in one window at different levels: it spans the furthest.
        at.lastLevel = std::max({at.lastLevel, int(level), int(numberIn(entry, "last_level", level))});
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
  const LevelPairs pairs = pairsOf(base, next);
  for (const auto& [name, levels] : pairs) {
    AgainstRest& a = out[name];
    a.outsideLevels = base.operations.find(name)->second.empty() && next.operations.find(name)->second.empty();
    // Per level: the operation's own variance, and the common change's.
    std::vector<std::pair<double, double>> variances;
    for (const auto& [level, pair] : levels) {
      const LevelP50 &b = pair.base, &n = pair.next;
      const auto common = commonAt(pairs, level, name);
      if (!common) continue;
      const double own = b.sd * b.sd + n.sd * n.sd;
      if (!(own > 0) || !std::isfinite(own) || !std::isfinite(common->variance)) continue;
      a.points.push_back({level, b.lastLevel, b.poolSize, b.p50, n.p50, b.answers, n.answers, common->change,
                          n.p50 - b.p50 - common->change});
      variances.push_back({own, common->variance});
      a.baseAnswers += b.answers;
      a.nextAnswers += n.answers;
    }
    if (a.points.empty()) continue;
    // Each level's change is its share of the others' change plus the operation's own: d = beta * c + delta.
    // An operation waits at the target as the others do (beta near 1) unless the levels show otherwise: one
    // answered from the agent's cache barely moves with them, one that queues longer moves more. beta leans
    // towards 1 by a prior of kSensitivitySpread, so that a common change that stayed level throughout (which
    // cannot show beta) is taken as the operation's too, and its uncertainty widens delta's interval. Levels
    // weigh by the inverse of their variance; the interval widens when they scatter more than that.
    double s = 0, sc = 0, sd = 0, base = 0, noise = 0;
    std::vector<double> w;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      const LevelPoint& p = a.points[i];
      w.push_back(1 / (variances[i].first + variances[i].second));
      s += w[i];
      sc += w[i] * p.common;
      sd += w[i] * (p.next - p.base);
      base += w[i] * p.base;
      noise += w[i] * variances[i].second;
    }
    const double cMean = sc / s, dMean = sd / s;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      const LevelPoint& p = a.points[i];
      sxx += w[i] * std::pow(p.common - cMean, 2);
      sxy += w[i] * (p.common - cMean) * (p.next - p.base - dMean);
    }
    // The others' change is itself measured: the part of its variation that its own noise makes says nothing
    // of beta, so the levels weigh against the prior only as far as it varies beyond that.
    const double informative = std::max(0.0, sxx - noise);
    const double prior = 1 / (kSensitivitySpread * kSensitivitySpread);
    a.sensitivity = (sxy * (informative > 0 ? informative / sxx : 0) + prior) / (informative + prior);
    a.estimate = dMean - a.sensitivity * cMean;
    a.baseP50 = base / s;
    double scatter = 0;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      LevelPoint& p = a.points[i];
      p.against = p.next - p.base - a.sensitivity * p.common;
      scatter += w[i] * std::pow(p.against - a.estimate, 2);
    }
    a.degrees = a.points.size() > 2 ? a.points.size() - 2 : 1;
    const double excess = std::max(1.0, scatter / double(a.degrees));
    a.halfWidth = std::sqrt(excess * (1 / s + cMean * cMean / (informative + prior)));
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
  const LevelPairs pairs = pairsOf(base, next);
  double sum = 0;
  int n = 0;
  for (int level : levels)
    if (const auto c = commonAt(pairs, level, "")) {
      sum += c->change;
      ++n;
    }
  return n ? sum / n : kNoValue;
}

}  // namespace bm::compare
