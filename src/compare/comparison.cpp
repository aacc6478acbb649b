/*
 * Builds the compare.json object from the loaded runs of BASE and NEW. compareSides first turns
 * both sides into rows, level tables, one answer per operation and the judgement of the whole
 * target; the helpers above it then render those results as JSON and as the one-sentence verdict.
 * Rows and answers travel as two vectors paired by index, so they must keep the same order and
 * length. The result object is filled first, read by the verdict sentence, and only then moved
 * into the output. Both sides need at least one run, since some helpers take the first run or
 * divide by the run count.
 */
#include "compare/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "compare/answers.h"
#include "compare/compared_rows.h"
#include "compare/figure.h"
#include "compare/measures.h"
#include "compare/matched_levels.h"
#include "compare/noise.h"
#include "compare/whole_target.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

// Caps the regressions and the improvements separately, so "look here first" names at most six
// operations.
constexpr std::size_t kLookHere = 3;

// Describes one side run by run. The index i ties a run to its own spread, so the runs must be
// walked in the order in which SideFigures numbers them.
json::object sideJson(const SideFigures& f) {
  const Side& side = f.side();
  json::array runs;
  for (std::size_t i = 0; i < side.runs.size(); ++i) {
    const Run& r = side.runs[i];
    const json::object* s = objectIn(&r.doc, "settings");
    // Stays null when the report has no result object or no pass in it; the row then carries a
    // JSON null, which readers can tell from false.
    const json::value* pass = objectIn(&r.doc, "result") ? objectIn(&r.doc, "result")->if_contains("pass") : nullptr;
    const SteadySpread& sp = f.spread(i);
    json::object steady{{"windows", sp.windows}, {"answers_per_s", rounded(sp.rate, 4)}};
    // Pointers keep the per-group maps from being copied into the pairs. The spreads take 4
    // decimals, like the relative changes and shares elsewhere in the document.
    for (auto [key, by] : {std::pair{"p50", &sp.p50}, std::pair{"p99", &sp.p99}}) {
      json::object groups;
      for (const auto& [g, v] : *by) groups[g] = rounded(v, 4);
      steady[key] = std::move(groups);
    }
    runs.push_back(json::object{{"path", r.path},
                                {"schema", r.schema},
                                {"histograms", r.scheme.has_value()},
                                {"bench_id", textIn(s, "bench_id")},
                                {"target", textIn(s, "target")},
                                {"started_at", textIn(s, "started_at")},
                                {"pass", pass && pass->is_bool() ? json::value(pass->get_bool()) : json::value()},
                                {"steady_spread", std::move(steady)}});
  }
  // Mirrors the number of runs: from two runs on the noise is put down to repeats, with one run to
  // the steady part of that run.
  return {{"runs", std::move(runs)},
          {"summary_only", side.summaryOnly()},
          {"noise_from", side.runs.size() >= 2 ? "repeats" : "steady part"}};
}

// The figures of the result block that are compared as numbers. A key is left out when figureJson
// returns an empty object, so consumers and the verdict sentence must cope with a missing score.
json::object resultFigures(const SideFigures& b, const SideFigures& n) {
  auto record = [](std::string_view key) {
    return [key](const json::object& r) { return numberIn(objectIn(&r, "result"), key, kNoValue); };
  };
  json::object out;
  if (json::object f = figureJson(b.paced(record("score")), n.paced(record("score"))); !f.empty())
    out["score"] = std::move(f);
  for (std::string_view key : {"success_count", "failure_count"})
    if (json::object f = figureJson(b.count(record(key), false), n.count(record(key), false));
        !f.empty())
      out[key] = std::move(f);
  return out;
}

// The mean per second over a side's runs: answers, pool size, each group's p99 and the bytes received.
json::array timelineOf(const Side& side) {
  // Running sums for one second of the timeline. Pool and answers are divided by runs, while bytes
  // and each group's p99 have counters of their own because a report may lack them.
  struct Second {
    double answers = 0, pool = 0, bytes = 0;
    int runs = 0, withBytes = 0;
    std::map<std::string, std::pair<double, int>> p99;
  };
  // Keyed by the exact value of t, so runs share a second only when their t values are equal; the
  // ordered map also puts the output in time order.
  std::map<double, Second> seconds;
  for (const Run& r : side.runs)
    for (const json::object* s : objectsIn(&r.doc, "timeline")) {
      Second& sec = seconds[numberIn(s, "t")];
      sec.answers += numberIn(s, "answers");
      sec.pool += numberIn(s, "pool_size");
      // Counts only the entries that exist at this t, so when one run ends at 60 s and another at
      // 62 s, second 61 is the mean of the longer run alone and isn't halved.
      ++sec.runs;
      // The bytes are written out only if withBytes ends up equal to runs, so a second where just
      // some reports have them carries no mean at all.
      if (hasNumber(s, "bytes_raw")) sec.bytes += numberIn(s, "bytes_raw"), ++sec.withBytes;
      if (const json::object* g = objectIn(s, "groups"))
        for (const auto& item : *g)
          if (double v = numberIn(item.value().if_object(), "p99", kNoValue); v > 0) {
            // Only a positive p99 gets here, with a count per group: 120 ms in one run and nothing
            // in the other gives 120, not 60.
            auto& [sum, k] = sec.p99[std::string(item.key())];
            sum += v;
            ++k;
          }
    }
  json::array out;
  for (const auto& [t, sec] : seconds) {
    json::object p99;
    for (const auto& [g, v] : sec.p99) p99[g] = rounded(v.first / v.second);
    json::object second{{"t", rounded(t)},
                        {"answers", rounded(sec.answers / sec.runs)},
                        {"pool_size", rounded(sec.pool / sec.runs)},
                        {"p99", std::move(p99)}};
    // Reports from before the byte counts have none.
    if (sec.withBytes == sec.runs) second["bytes_raw"] = rounded(sec.bytes / sec.runs);
    out.push_back(std::move(second));
  }
  return out;
}

// Takes the events of the side's first run only; those of its repeats aren't merged in. The list
// of runs must not be empty.
json::array eventsOf(const Side& side) {
  json::array out;
  for (const json::object* e : objectsIn(&side.runs.front().doc, "events"))
    out.push_back(json::object{{"t_s", rounded(numberIn(e, "t_s"))}, {"kind", textIn(e, "kind")},
                               {"label", textIn(e, "label")}});
  return out;
}

// Answer time per run over all operations, for the shares of "look here first".
double answerTimeMs(const Side& side) {
  // An operation without total_ms falls back to its mean last-byte time multiplied by its count:
  // 20 ms over 500 exchanges adds 10000 ms.
  double total = 0;
  for (const Run& r : side.runs)
    for (const json::object* op : objectsIn(&r.doc, "operations"))
      total += hasNumber(op, "total_ms") ? numberIn(op, "total_ms")
                                         : numberIn(objectIn(op, "last_byte"), "mean") * numberIn(op, "count");
  return total / double(side.runs.size());
}

// The operations called changed against the rest of the target, largest first by the answer time their change
// adds or saves over BASE's exchanges, as a share of BASE's answer time.
json::object lookHereFirst(const std::vector<OperationAnswer>& operations, double answerMs) {
  // Points into the caller's vector, which stays untouched while the entries are in use.
  struct Entry {
    double share;
    const OperationAnswer* op;
  };
  std::vector<Entry> slower, faster;
  for (const OperationAnswer& op : operations) {
    // Change per exchange times BASE's exchanges per run, over BASE's answer time per run: +5 ms
    // on 2000 exchanges against 100000 ms is 0.1. The sign is kept, so savings are negative.
    // Without a positive answer time the share is 0, which avoids a division by zero.
    const double share = answerMs > 0 ? op.change * op.baseExchanges / answerMs : 0;
    // Only a decided change is listed; operations within noise, undecided, new or gone go into
    // neither list.
    if (op.verdict == Verdict::Higher) slower.push_back({share, &op});
    if (op.verdict == Verdict::Lower) faster.push_back({share, &op});
  }
  auto list = [](std::vector<Entry>& entries, bool largestFirst) {
    // Improvements have negative shares, so the largest saving comes first in ascending order:
    // -0.2 before -0.05. The sort is stable, so operations with equal shares keep the order of the
    // rows.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      return largestFirst ? a.share > b.share : a.share < b.share;
    });
    json::array out;
    for (std::size_t i = 0; i < entries.size() && i < kLookHere; ++i) {
      const OperationAnswer& op = *entries[i].op;
      out.push_back(json::object{{"name", op.name},
                                 {"change", rounded(op.change)},
                                 {"half_width", rounded(op.halfWidth)},
                                 {"p50_relative", rounded(op.baseP50 > 0 ? op.change / op.baseP50 : kNoValue, 4)},
                                 {"share_of_time", rounded(entries[i].share, 4)}});
    }
    return out;
  };
  return {{"regressions", list(slower, true)}, {"improvements", list(faster, false)}};
}

// Adds a plain "s" for every count but 1, so 0 gives "0 operations"; it fits only words with a
// regular plural.
std::string plural(std::int64_t n, std::string_view one) {
  return report::formatCount(double(n)) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// "NEW is slower on 1 operation against the rest of the target, the rest within noise (2 can't tell); whole
// target: can't tell with one run a side (score -3.1 %)".
json::object verdictOf(const std::vector<OperationAnswer>& operations, const json::object& result,
                       const json::array& passBase, const json::array& passNew, const WholeTarget& target,
                       bool oneRunASide) {
  // Looking up a verdict that no operation has inserts a count of 0, so the reads below need no
  // check.
  std::map<Verdict, std::int64_t> n;
  for (const OperationAnswer& op : operations) ++n[op.verdict];
  const std::int64_t faster = n[Verdict::Lower], slower = n[Verdict::Higher], same = n[Verdict::WithinNoise],
                     unsure = n[Verdict::CantTell], added = n[Verdict::New], gone = n[Verdict::Gone];
  std::string text;
  // Folds a side's runs into 0 when at least one failed, 1 when none failed and at least one
  // passed, and -1 when no run says. Nulls are passed over: true and null give 1, true and false
  // give 0.
  auto allPass = [](const json::array& runs) {
    int yes = 0, no = 0;
    for (const json::value& p : runs) p.is_bool() ? (p.get_bool() ? ++yes : ++no) : 0;
    return no > 0 ? 0 : yes > 0 ? 1 : -1;
  };
  // Only a clear flip between 1 and 0 is reported; a side at -1 adds nothing to the sentence.
  const int pb = allPass(passBase), pn = allPass(passNew);
  if (pb == 1 && pn == 0) text += "NEW failed where BASE passed; ";
  if (pb == 0 && pn == 1) text += "NEW passed where BASE failed; ";
  std::vector<std::string> extras;
  if (faster == 0 && slower == 0) {
    // The capital depends on whether a pass or fail clause already opened the sentence, as that
    // clause ends in "; ".
    text += text.empty() ? "No operation changed against the rest of the target"
                         : "no operation changed against the rest of the target";
    // The count within noise is spelled out only next to undecided operations; with none of those,
    // the words "No operation changed" cover it.
    if (same > 0 && unsure > 0) extras.push_back(plural(same, "operation") + " within noise");
  } else {
    text += "NEW is ";
    if (faster > 0) text += "faster on " + plural(faster, "operation");
    // The noun is said once: 3 faster and 2 slower read "faster on 3 operations, slower on 2", and
    // with none faster "slower on 2 operations".
    if (slower > 0) text += std::string(faster > 0 ? ", slower on " + report::formatCount(double(slower))
                                                   : "slower on " + plural(slower, "operation"));
    text += " against the rest of the target";
    if (same > 0) text += ", the rest within noise";
  }
  if (unsure > 0) extras.push_back(report::formatCount(double(unsure)) + " can't tell");
  if (added > 0) extras.push_back(plural(added, "operation") + " only in NEW");
  if (gone > 0) extras.push_back(plural(gone, "operation") + " only in BASE");
  // The first extra opens the bracket and later ones follow a semicolon, as in " (2 can't tell; 1
  // operation only in NEW)". The bracket is closed below under the same condition, that there are
  // extras.
  for (std::size_t i = 0; i < extras.size(); ++i) text += (i ? "; " : " (") + extras[i];
  if (!extras.empty()) text += ")";
  const std::string_view whole = verdictWord(target.verdict, Sense::Time);
  text += "; whole target: " + std::string(whole);
  // One run on either side is enough for this wording, as the caller sets the flag when BASE or
  // NEW has a single run.
  if (oneRunASide && target.verdict == Verdict::CantTell) text += " with one run a side";
  if (const json::object* score = objectIn(&result, "score")) {
    // The relative change is preferred. Without a finite one the two scores are shown instead, and
    // if either of them is missing too, the sentence ends without a score.
    const double relative = numberIn(score, "relative", kNoValue), base = numberIn(score, "base", kNoValue);
    if (std::isfinite(relative)) {
      text += " (score " + signedPercent(relative) + ")";
    } else if (hasNumber(score, "base") && hasNumber(score, "new")) {
      text += " (score " + report::formatCount(base) + " \u2192 " + report::formatCount(numberIn(score, "new")) + ")";
    }
  }
  return {{"text", text},         {"faster", faster}, {"slower", slower},         {"within_noise", same},
          {"cant_tell", unsure},  {"new", added},      {"gone", gone},
          {"whole_target", whole}};
}

// One entry per run in run order, null where the report holds no boolean, so entry i belongs to
// run i of the side's "runs" list.
json::array passes(const Side& side) {
  json::array out;
  for (const Run& r : side.runs) {
    const json::value* p = objectIn(&r.doc, "result") ? objectIn(&r.doc, "result")->if_contains("pass") : nullptr;
    out.push_back(p && p->is_bool() ? json::value(p->get_bool()) : json::value());
  }
  return out;
}

// Collects the caveats a reader needs, from the kind of reports through unreadable rows and level
// problems to the number of runs. Both sides are asked each time, BASE first.
json::array notesOf(const Side& base, const Side& next, const LevelTable& b, const LevelTable& n) {
  json::array notes;
  for (const Side* s : {&base, &next})
    if (s->summaryOnly())
      notes.push_back(json::string(
          s->name + " is compared on its summary figures only: " +
          (s->runs.size() == 1 ? "its document has" : "some of its documents have") +
          " no histograms (schema 1), so its intervals within a run are approximated from p50, p90, p99 and the "
          "maximum, and repeats are averaged rather than merged."));
  // Fires as soon as one run lacks levels, although answersOf treats a side as having levels when
  // at least one run does. A side with levels in 3 of 4 runs gets this note and is still compared
  // by level.
  for (const auto& [side, table] : {std::pair{&base, &b}, std::pair{&next, &n}})
    if (table->runsWithLevels < side->runs.size())
      notes.push_back(json::string(
          side->name + (side->runs.size() == 1 ? "'s report holds" : " has reports that hold") +
          " no answer times per load level (schemas 1 and 2), so whether an operation changed against the rest of "
          "the target can't be answered: operations are judged on their whole-run p50 instead, which mixes load "
          "levels and moves with the whole target."));
  for (const Side* s : {&base, &next})
    for (const std::string& p : malformedOperations(*s)) notes.push_back(json::string(p));
  for (const LevelTable* t : {&b, &n})
    for (const std::string& p : t->problems) notes.push_back(json::string(p));
  if (base.runs.size() == 1 || next.runs.size() == 1)
    notes.push_back(json::string(
        "With one run on a side the whole target can't be judged: two runs of one build differ by a tenth of the "
        "score and more, and by tens of ms at equal load, all operations together. Repeated runs "
        "(bench-compare a1 a2 a3 a4 -- b1 b2 b3 b4, or a folder of run folders a side) judge it."));
  return notes;
}

// JSON has no infinity or NaN, so a bound that isn't finite is written as null.
json::value boundOrNull(double v) { return std::isfinite(v) ? rounded(v) : json::value(nullptr); }

json::object againstRestJson(const AgainstRest& a) {
  json::array points;
  for (const LevelPoint& p : a.points) {
    json::object point{{"level", p.level}};
    // Written only when it differs from level; a reader has to take level itself as the end of the
    // point when the key is absent.
    if (p.lastLevel != p.level) point["last_level"] = p.lastLevel;
    for (auto [key, v] : {std::pair{"pool_size", p.poolSize}, std::pair{"base", p.base}, std::pair{"new", p.next},
                          std::pair{"common", p.common}, std::pair{"against", p.against}})
      point[key] = rounded(v);
    points.push_back(std::move(point));
  }
  // The interval is the estimate plus and minus the half width: 4 with 1.5 gives [2.5, 5.5]. With
  // an unbounded half width the whole interval is null rather than a pair of nulls.
  const bool bounded = std::isfinite(a.halfWidth);
  json::object o{{"estimate", rounded(a.estimate)},
                 {"half_width", boundOrNull(a.halfWidth)},
                 {"interval", bounded ? json::value(json::array{rounded(a.estimate - a.halfWidth),
                                                                rounded(a.estimate + a.halfWidth)})
                                      : json::value(nullptr)},
                 {"levels", a.points.size()},
                 {"answers", {{"base", a.baseAnswers}, {"new", a.nextAnswers}}},
                 {"base_p50", rounded(a.baseP50)},
                 {"sensitivity", rounded(a.sensitivity)},
                 {"floor", boundOrNull(a.floor)},
                 {"margin", boundOrNull(a.margin)},
                 {"smallest_detectable", boundOrNull(a.smallest)},
                 {"verdict", verdictWord(a.verdict, Sense::Time)},
                 {"points", std::move(points)}};
  if (!a.settle.empty()) o["settle"] = a.settle;
  return o;
}

// p50 by pool size (levels with the same pool merged), for the chart of each operation.
json::array byPool(const LevelTable& t, std::string_view name) {
  json::array out;
  auto it = t.operations.find(name);
  if (it == t.operations.end()) return out;
  std::map<double, Histogram> pools;
  // Levels whose pool size isn't finite are skipped, as a NaN key would break the ordering of the
  // map. A pool size seen for the first time starts as an empty histogram, into which the level is
  // merged.
  for (const auto& [_, at] : it->second)
    if (std::isfinite(at.poolSize)) pools[at.poolSize] = merged({&pools[at.poolSize], &at.answers});
  // The minimum applies after merging, so two levels too thin by themselves can still give a point
  // when they share a pool size.
  for (const auto& [pool, h] : pools)
    if (h.total >= kMinLevelAnswers) out.push_back(json::array{rounded(pool), rounded(h.quantile(0.5))});
  return out;
}

// Each operation's answer, decided from its whole-run p50 and, where both sides hold levels, its change
// against the rest of the target.
std::vector<OperationAnswer> answersOf(const std::vector<OperationRow>& rows, const Side& base, const Side& next,
                                       const LevelTable& b, const LevelTable& n) {
  // Not const, because the entries are moved out below. That relies on each name occurring once
  // among the rows; a second row of the same name would find an emptied entry.
  auto judged = againstRest(b, n);
  std::vector<OperationAnswer> out;
  for (const OperationRow& row : rows) {
    OperationAnswer a;
    a.name = row.name;
    a.inBase = row.inBase;
    a.inNext = row.inNext;
    // Looks only at the side that lacks the operation; a malformed row on a side that also has a
    // readable one doesn't count here.
    a.malformedWhereAbsent =
        (!row.inBase && malformedIn(base, row.name)) || (!row.inNext && malformedIn(next, row.name));
    a.levelsBothSides = b.runsWithLevels > 0 && n.runsWithLevels > 0;
    if (auto it = judged.find(row.name); it != judged.end()) a.againstRest = std::move(it->second);
    a.wholeRunP50 = row.p50;
    a.wholeRunBaseP50 = row.baseP50;
    // A figure that isn't finite becomes 0, so the operation's share in lookHereFirst can't turn
    // into NaN through it, which would upset the sort there.
    a.baseExchanges = std::isfinite(row.baseExchanges) ? row.baseExchanges : 0;
    // Has to come last, as the decision rests on the fields filled in above.
    decideOperation(a);
    out.push_back(std::move(a));
  }
  return out;
}

// compare.json's operation rows: the whole-run figures, the answer and its verdict.
json::array operationsJson(const std::vector<OperationRow>& rows, const std::vector<OperationAnswer>& answers,
                           const LevelTable& b, const LevelTable& n) {
  json::array out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OperationAnswer& a = answers[i];
    // A copy, since the rows are const; the verdict set next replaces one the figures may already
    // hold.
    json::object op = rows[i].figures;
    op["verdict"] = verdictWord(a.verdict, Sense::Time);
    if (a.levelsBothSides) op["by_pool"] = json::object{{"base", byPool(b, a.name)}, {"new", byPool(n, a.name)}};
    // When levels exist on both sides but this operation got no comparison, a short entry still
    // gives the verdict and the reason. New and gone operations get none, having only one side to
    // compare.
    if (a.againstRest)
      op["against_rest"] = againstRestJson(*a.againstRest);
    else if (a.levelsBothSides && a.verdict != Verdict::New && a.verdict != Verdict::Gone)
      op["against_rest"] = json::object{{"verdict", verdictWord(a.verdict, Sense::Time)}, {"settle", a.why}};
    out.push_back(std::move(op));
  }
  return out;
}

// Renders the judged measures with the values of each run next to them, so a reader can check a
// verdict against the raw spread.
json::object wholeTargetJson(const WholeTarget& w, std::size_t baseRuns, std::size_t nextRuns) {
  json::array measures;
  for (const TargetMeasure& m : w.measures) {
    json::array b, n;
    for (double x : m.base) b.push_back(rounded(x));
    for (double x : m.next) n.push_back(rounded(x));
    // The plain difference of the two sides' values, written beside the shift estimated by the
    // rank test; the two can differ. From 200 to 190 it is -10, with a relative change of -0.05.
    const double change = m.nextValue - m.baseValue;
    json::object o{{"key", m.key},
                   {"name", m.name},
                   {"base", rounded(m.baseValue)},
                   {"new", rounded(m.nextValue)},
                   {"change", rounded(change)},
                   {"relative", rounded(m.baseValue != 0 ? change / m.baseValue : kNoValue, 4)},
                   {"shift", rounded(m.shift.estimate)},
                   {"interval", std::isfinite(m.shift.lo) ? json::value(json::array{rounded(m.shift.lo),
                                                                                      rounded(m.shift.hi)})
                                                          : json::value(nullptr)},
                   {"p", rounded(m.shift.p, 4)},
                   {"margin", rounded(m.margin)},
                   {"verdict", verdictWord(m.verdict, m.time ? Sense::Time : Sense::Amount)},
                   {"per_run", {{"base", std::move(b)}, {"new", std::move(n)}}}};
    if (!m.settle.empty()) o["settle"] = m.settle;
    measures.push_back(std::move(o));
  }
  json::object o{{"runs", {{"base", baseRuns}, {"new", nextRuns}}},
                 {"verdict", verdictWord(w.verdict, Sense::Time)},
                 {"measures", std::move(measures)}};
  if (!w.settle.empty()) o["settle"] = w.settle;
  return o;
}

// The two questions and the rule of each, as the page states them.
json::object questions() {
  // %g prints the error rate without trailing zeros, so 0.05 would read "5 %".
  char family[64];
  std::snprintf(family, sizeof family, "%g %%", kFamilyError * 100);
  // The limits in these texts are put in from the constants, so changing a constant changes the
  // wording too. The shares are cut to whole percents by int(): 0.125 would read "12 %".
  return {
      {"operations",
       "Did this endpoint change, against the rest of the target? At each load level both runs reached, its p50 "
       "change d and the median p50 change c of the other operations there; over the levels d = \u03b2\u00b7c + "
       "\u03b4, where \u03b4 is the operation's own change and \u03b2 its share of the others' (fitted from how c "
       "varies between levels, drawn towards 1). \u03b4's interval comes from how the levels scatter (Student's t, "
       "never narrower than the answers allow, wider by \u03b2's uncertainty), at a level that keeps the chance of "
       "any false call among all operations under " + std::string(family) + " (Bonferroni); a change is called "
       "when the interval excludes 0 and \u03b4 exceeds max(" + report::formatMs(kFloorMs) + " ms, " +
       std::to_string(int(kFloorShare * 100)) + " % of the p50), within noise when the interval rules out any "
       "change beyond max(" + report::formatMs(kMarginMs) + " ms, " + std::to_string(int(kMarginShare * 100)) +
       " % of the p50)."},
      {"whole_target",
       "Did the target as a whole change? Score, visits passed, answers per second and the change common to all "
       "operations at equal load, each judged over repeated runs by rank (Mann-Whitney, exact; the Hodges-Lehmann "
       "shift with its 95 % interval): a change when the interval excludes 0, within noise when it lies within \u00b1" +
       std::to_string(int(kTargetMarginShare * 100)) + " % of BASE; with fewer than " +
       std::to_string(runsForRankTest(kTargetError)) + " runs a side it can't be told."}};
}

}  // namespace

std::string signedPercent(double fraction) {
  if (!std::isfinite(fraction)) return "\u2013";
  const double pct = fraction * 100;
  char buf[32];
  // The switch sits at 9.95 because one decimal would round to 10.0 from about there: 9.94 gives
  // "+9.9 %" and 9.96 gives "+10 %".
  std::snprintf(buf, sizeof buf, std::fabs(pct) < 9.95 ? "%+.1f %%" : "%+.0f %%", pct);
  std::string out = buf;
  // Swaps the ASCII hyphen for the typographic minus sign. The zero check below compares against
  // that sign, so it has to follow.
  if (out.rfind("-", 0) == 0) out.replace(0, 1, "\u2212");
  // A tiny change loses its sign: -0.0004 is -0.04 %, printed as minus 0.0 and returned as "0.0
  // %".
  if (out == "+0.0 %" || out == "\u22120.0 %") out = "0.0 %";
  return out;
}

Result<json::object> compareSides(const Side& base, const Side& next) {
  const SideFigures b(base), n(next);
  const std::vector<OperationRow> rows = operationRows(b, n);
  // Checked before the level tables are built, so sides with nothing to compare fail early. One
  // operation present on both sides is enough to go on.
  if (std::none_of(rows.begin(), rows.end(), [](const OperationRow& r) { return r.inBase && r.inNext; }))
    return Fail{FailureKind::Check, "BASE and NEW have no operation in common"};
  const LevelTable baseLevels = levelTable(base), nextLevels = levelTable(next);
  const std::vector<OperationAnswer> verdicts = answersOf(rows, base, next, baseLevels, nextLevels);
  const WholeTarget target = wholeTarget(base, next, baseLevels, nextLevels);
  json::object targetJson = wholeTargetJson(target, base.runs.size(), next.runs.size());
  // figureJson sets a verdict only for a figure that one side lacks, so the loop below adds the
  // rank test's or overwrites it. It asks contains first because operator[] would insert an empty
  // entry for a missing figure.
  json::object result = resultFigures(b, n);
  // The score and the visits are measures of the whole target: their verdicts are its rank test's.
  for (const TargetMeasure& m : target.measures)
    for (auto [key, figure] : {std::pair{"score", "score"}, std::pair{"visits_passed", "success_count"}})
      if (m.key == key)
        if (json::object* f = result.contains(figure) ? result[figure].if_object() : nullptr)
          (*f)["verdict"] = verdictWord(m.verdict, Sense::Amount);
  json::array passBase = passes(base), passNew = passes(next);
  json::object out;
  // Boost.JSON keeps keys in insertion order, so these assignments also set the order of the
  // document.
  out["schema"] = kCompareSchema;
  out["questions"] = questions();
  out["noise_rule"] = noiseRule();
  // Reads the score from result and both pass lists, so it must run before they are moved into the
  // output below.
  out["verdict"] = verdictOf(verdicts, result, passBase, passNew, target,
                             base.runs.size() == 1 || next.runs.size() == 1);
  out["notes"] = notesOf(base, next, baseLevels, nextLevels);
  out["base"] = sideJson(b);
  out["new"] = sideJson(n);
  result["pass"] = json::object{{"base", std::move(passBase)}, {"new", std::move(passNew)}};
  out["result"] = std::move(result);
  out["whole_target"] = std::move(targetJson);
  // Takes BASE's answer time alone, to match the BASE exchanges by which each change is weighted.
  out["look_here_first"] = lookHereFirst(verdicts, answerTimeMs(base));
  out["operations"] = operationsJson(rows, verdicts, baseLevels, nextLevels);
  out["scenarios"] = scenarioRows(b, n);
  out["levels"] = levelRows(b, n);
  out["failures"] = failureTexts(b, n);
  out["timeline"] = json::object{{"base", timelineOf(base)}, {"new", timelineOf(next)}};
  out["events"] = json::object{{"base", eventsOf(base)}, {"new", eventsOf(next)}};
  return out;
}

}  // namespace bm::compare
