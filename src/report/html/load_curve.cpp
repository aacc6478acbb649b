#include "report/html/load_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "report/html/document.h"
#include "report/html/html_text.h"
#include "report/recording/log_histogram.h"

namespace bm::report {
namespace {

using namespace doc;
using Counts = std::array<std::uint64_t, buckets::kCount>;

struct Merged {
  Counts counts{};
  std::uint64_t total = 0;
};

void add(Merged& m, const json::object* entry) {
  const json::array* h = arrayIn(entry, "histogram");
  if (!h) return;
  for (const json::value& pair : *h) {
    const json::array* p = pair.if_array();
    if (!p || p->size() != 2) continue;
    const double index = asNumber((*p)[0], -1), n = asNumber((*p)[1], 0);
    if (!(index >= 0 && index < double(buckets::kCount)) || !(n > 0)) continue;
    m.counts[std::size_t(index)] += std::uint64_t(n);
    m.total += std::uint64_t(n);
  }
}

double ms(const Merged& m, double q) { return BucketCounts<std::uint64_t>::percentile(m.counts, m.total, q) / 1e6; }

// Figures for a sentence: rates to tens; times, KB and MB of 10 and more whole.
std::string fmtRate(double v) { return formatCount(v >= 100 ? std::round(v / 10) * 10 : std::round(v)); }
std::string fmtFigure(double v) { return v >= 10 ? formatCount(std::round(v)) : formatMs(v); }

double meanRate(const std::vector<CurvePoint>& curve, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < curve.size(); ++i) sum += curve[i].answers_per_s;
  return sum / double(curve.size() - from);
}

// The last point answers kThroughputGain times fewer per second than point `from`, or fewer still.
bool fell(const std::vector<CurvePoint>& curve, std::size_t from) {
  return curve.back().answers_per_s * kThroughputGain <= curve[from].answers_per_s;
}

std::string percent(double factor) { return formatCount(std::round((factor - 1) * 100)) + "%"; }

// How answers per second went from point `from` to the last: near their mean, down from the first to the last,
// or between their least and most. `clause`: as a sentence's verb ("stay near"), else as an aside ("near").
std::string rateCourse(const std::vector<CurvePoint>& curve, std::size_t from, bool clause) {
  const double mean = meanRate(curve, from);
  double lo = curve[from].answers_per_s, hi = lo;
  for (std::size_t i = from; i < curve.size(); ++i)
    lo = std::min(lo, curve[i].answers_per_s), hi = std::max(hi, curve[i].answers_per_s);
  if (hi <= mean * kThroughputGain && lo * kThroughputGain >= mean)
    return (clause ? "stay near " : "near ") + fmtRate(mean);
  if (fell(curve, from))
    return (clause ? "fall from " : "falling from ") + fmtRate(curve[from].answers_per_s) + " to " +
           fmtRate(curve.back().answers_per_s) + " at " + formatCount(curve.back().pool_size) + " parallel visits";
  return (clause ? "stay between " : "between ") + fmtRate(lo) + " and " + fmtRate(hi);
}

// The work per answer from point `from` to the last, once it grew enough to matter. With a fall in answers per
// second: the fall is the growth of the bytes per answer times the fall of the bytes per second, and the
// larger of the two factors is most of it.
std::string workClause(const std::vector<CurvePoint>& curve, std::size_t from) {
  const CurvePoint &a = curve[from], &b = curve.back();
  if (!(std::isfinite(a.kb_per_answer) && std::isfinite(b.kb_per_answer) && a.kb_per_answer > 0 &&
        b.kb_per_answer >= a.kb_per_answer * kWorkGrowth))
    return "";
  std::string out = " Each answer carried more bytes meanwhile (" + fmtFigure(a.kb_per_answer) + " to " +
                    fmtFigure(b.kb_per_answer) + " KB on average)";
  if (!fell(curve, from)) return out + ".";
  const double mbA = a.answers_per_s * a.kb_per_answer / 1000, mbB = b.answers_per_s * b.kb_per_answer / 1000;
  const std::string mb = fmtFigure(mbA) + " to " + fmtFigure(mbB) + " MB";
  if (mbB * kThroughputGain >= mbA)
    return out + " while the bytes per second went from " + mb +
           ": the fall follows the growing work per answer, not the parallelism.";
  if (b.kb_per_answer / a.kb_per_answer >= mbA / mbB)
    return out + ", and the bytes per second fell less (" + mb + "): most of the fall follows the growing work per "
                 "answer.";
  return out + ", and the bytes per second fell too (" + mb + "): most of the fall is not the growing work per answer.";
}

}  // namespace

std::vector<CurvePoint> loadCurve(const json::object& report) {
  // The last level ends when the report is written, which may be seconds after the last answer (the run's end
  // waits for its visits): its rate counts only the seconds up to the last answer.
  double lastAnswerEnd = -1;
  for (const json::object* t : objectsIn(&report, "timeline"))
    if (numberIn(t, "answers") > 0) lastAnswerEnd = std::max(lastAnswerEnd, numberIn(t, "t") + 1);
  // Levels with one pool size (the pool stops growing at its cap while levels go on) make one point.
  struct Pool {
    int level = 0;  // the first at this size
    double answers = 0, seconds = 0;
    double bytes = 0;
    bool bytesKnown = true;  // every level of it counted its bytes
    double weightedP50 = 0, weightedP99 = 0;  // of the levels' own figures, when no buckets came
    Merged all;
    std::map<std::string, Merged> groups;
  };
  std::map<double, Pool> pools;
  std::map<int, double> poolOfLevel;
  // Rows follow one another; the last row also holds the levels before it that share its slot, so it starts
  // where the previous row ended rather than at its own level's start.
  double previousEnd = -1;
  for (const json::object* l : objectsIn(&report, "levels")) {
    const json::object* q = objectIn(l, "exchange");
    const double start = previousEnd >= 0 ? std::min(previousEnd, numberIn(l, "start_s")) : numberIn(l, "start_s");
    previousEnd = numberIn(l, "end_s");
    const double end = lastAnswerEnd >= 0 ? std::min(previousEnd, lastAnswerEnd) : previousEnd;
    const double seconds = end - start, answers = numberIn(q, "count");
    if (answers <= 0 || !(seconds >= 1)) continue;
    const int level = int(numberIn(l, "level"));
    const double size = numberIn(l, "pool_size");
    auto [it, first] = pools.try_emplace(size);
    Pool& p = it->second;
    if (first) p.level = level;
    p.answers += answers;
    p.seconds += seconds;
    p.bytes += numberIn(l, "bytes_raw");
    p.bytesKnown = p.bytesKnown && hasNumber(l, "bytes_raw");
    p.weightedP50 += answers * numberIn(q, "p50");
    p.weightedP99 += answers * numberIn(q, "p99");
    add(p.all, q);
    poolOfLevel[level] = size;
  }
  for (const json::object* op : objectsIn(&report, "operations"))
    for (const json::object* b : objectsIn(op, "by_level"))
      if (auto at = poolOfLevel.find(int(numberIn(b, "level", -1))); at != poolOfLevel.end())
        add(pools[at->second].groups[std::string(textIn(op, "group"))], b);

  std::vector<CurvePoint> out;
  for (auto& [size, pool] : pools) {
    CurvePoint p;
    p.level = pool.level;
    p.pool_size = size;
    p.answers_per_s = pool.answers / pool.seconds;
    if (pool.bytesKnown) p.kb_per_answer = pool.bytes / pool.answers / 1000;
    p.p50 = pool.all.total > 0 ? ms(pool.all, 0.50) : pool.weightedP50 / pool.answers;
    p.p99 = pool.all.total > 0 ? ms(pool.all, 0.99) : pool.weightedP99 / pool.answers;
    for (const auto& [g, m] : pool.groups)
      if (m.total > 0) p.groups[g] = {ms(m, 0.50), ms(m, 0.99)};
    // A page drawn while the run goes has them merged already.
    for (const json::object* b : objectsIn(&report, "by_pool_and_group")) {
      if (numberIn(b, "pool_size", -1) != size || !(numberIn(b, "count") > 0)) continue;
      const std::string_view group = textIn(b, "group");
      if (group == "all") {
        p.p50 = numberIn(b, "p50");
        p.p99 = numberIn(b, "p99");
      } else {
        p.groups[std::string(group)] = {numberIn(b, "p50"), numberIn(b, "p99")};
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The first point from which no later one answers 10 % more per second.
static std::optional<std::size_t> plateau(const std::vector<CurvePoint>& curve) {
  for (std::size_t k = 0; k + 1 < curve.size(); ++k) {
    const double base = curve[k].answers_per_s;
    if (std::all_of(curve.begin() + std::ptrdiff_t(k) + 1, curve.end(),
                    [&](const CurvePoint& p) { return p.answers_per_s < base * kThroughputGain; }))
      return k;
  }
  return std::nullopt;
}

std::optional<Knee> findKnee(const std::vector<CurvePoint>& curve) {
  if (curve.size() < 2) return std::nullopt;
  const CurvePoint& last = curve.back();
  if (auto from = plateau(curve)) {
    const std::size_t k = *from;
    // When answer times did not rise over the plateau, the target was not what held throughput back.
    if (!(curve[k].p99 > 0 && last.p99 >= curve[k].p99 * kAnswerTimeRise)) return std::nullopt;
    Knee knee;
    knee.from = k;
    knee.answers_per_s = meanRate(curve, k);
    double rise = 0;
    for (const auto& [g, at] : curve[k].groups) {
      auto later = last.groups.find(g);
      if (later == last.groups.end() || !(at.second > 0)) continue;
      if (double r = later->second.second / at.second; r > rise) {
        rise = r;
        knee.group = g;
        knee.p99_from = at.second;
        knee.p99_to = later->second.second;
      }
    }
    if (knee.group.empty()) knee.p99_from = curve[k].p99, knee.p99_to = last.p99;
    return knee;
  }
  return std::nullopt;
}

std::string kneeRule() {
  return "The knee is the first point from which no later point answers " + percent(kThroughputGain) +
         " more per second, when the p99 of all answers at the last point is " + percent(kAnswerTimeRise) +
         " or more above that point's. The sentence names the bytes per answer when they grew " +
         percent(kWorkGrowth) + " or more over the points it speaks of.";
}

std::string kneeSentence(const std::vector<CurvePoint>& curve) {
  if (curve.size() < 2) return "Too few load levels with answers to tell where the target stops keeping up.";
  const CurvePoint& last = curve.back();
  if (auto knee = findKnee(curve)) {
    return "From " + formatCount(curve[knee->from].pool_size) + " parallel visits on, answers per second " +
           rateCourse(curve, knee->from, true) + " while the p99 of " +
           (knee->group.empty() ? "all operations" : knee->group) + " rises from " + fmtFigure(knee->p99_from) +
           " to " + fmtFigure(knee->p99_to) + " ms." + workClause(curve, knee->from);
  }
  if (!plateau(curve))
    return "The target kept up: answers per second grew with the load up to " + formatCount(last.pool_size) +
           " parallel visits (" + fmtRate(last.answers_per_s) + " per second), so no knee." + workClause(curve, 0);
  const std::size_t from = *plateau(curve);
  const CurvePoint& flat = curve[from];
  return "Answers per second stopped growing from " + formatCount(flat.pool_size) + " parallel visits on (" +
         rateCourse(curve, from, false) + ") but answer times did not rise with the load (p99 " + fmtFigure(flat.p99) +
         " to " + fmtFigure(last.p99) + " ms), so no knee: the limit lies elsewhere than the target's answer time." +
         workClause(curve, from);
}

}  // namespace bm::report
