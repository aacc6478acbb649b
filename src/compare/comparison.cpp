#include "compare/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "compare/compared_rows.h"
#include "compare/figure.h"
#include "compare/measures.h"
#include "compare/noise.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

constexpr std::size_t kLookHere = 3;

json::object sideJson(const SideFigures& f) {
  const Side& side = f.side();
  json::array runs;
  for (std::size_t i = 0; i < side.runs.size(); ++i) {
    const Run& r = side.runs[i];
    const json::object* s = objectIn(&r.doc, "settings");
    const json::value* pass = objectIn(&r.doc, "result") ? objectIn(&r.doc, "result")->if_contains("pass") : nullptr;
    const SteadySpread& sp = f.spread(i);
    json::object steady{{"windows", sp.windows}, {"answers_per_s", rounded(sp.rate, 4)}};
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
  return {{"runs", std::move(runs)},
          {"summary_only", side.summaryOnly()},
          {"noise_from", side.runs.size() >= 2 ? "repeats" : "steady part"}};
}

json::object resultFigures(const SideFigures& b, const SideFigures& n) {
  auto record = [](std::string_view key) {
    return [key](const json::object& r) { return numberIn(objectIn(&r, "result"), key, kNoValue); };
  };
  json::object out;
  if (json::object f = figureJson(b.paced(record("score")), n.paced(record("score")), Sense::Amount); !f.empty())
    out["score"] = std::move(f);
  for (std::string_view key : {"success_count", "failure_count"})
    if (json::object f = figureJson(b.count(record(key), false), n.count(record(key), false), Sense::Amount);
        !f.empty())
      out[key] = std::move(f);
  return out;
}

// The mean per second over a side's runs: answers, pool size and each group's p99.
json::array timelineOf(const Side& side) {
  struct Second {
    double answers = 0, pool = 0;
    int runs = 0;
    std::map<std::string, std::pair<double, int>> p99;
  };
  std::map<double, Second> seconds;
  for (const Run& r : side.runs)
    for (const json::object* s : objectsIn(&r.doc, "timeline")) {
      Second& sec = seconds[numberIn(s, "t")];
      sec.answers += numberIn(s, "answers");
      sec.pool += numberIn(s, "pool_size");
      ++sec.runs;
      if (const json::object* g = objectIn(s, "groups"))
        for (const auto& item : *g)
          if (double v = numberIn(item.value().if_object(), "p99", kNoValue); v > 0) {
            auto& [sum, k] = sec.p99[std::string(item.key())];
            sum += v;
            ++k;
          }
    }
  json::array out;
  for (const auto& [t, sec] : seconds) {
    json::object p99;
    for (const auto& [g, v] : sec.p99) p99[g] = rounded(v.first / v.second);
    out.push_back(json::object{{"t", rounded(t)},
                               {"answers", rounded(sec.answers / sec.runs)},
                               {"pool_size", rounded(sec.pool / sec.runs)},
                               {"p99", std::move(p99)}});
  }
  return out;
}

json::array eventsOf(const Side& side) {
  json::array out;
  for (const json::object* e : objectsIn(&side.runs.front().doc, "events"))
    out.push_back(json::object{{"t_s", rounded(numberIn(e, "t_s"))}, {"kind", textIn(e, "kind")},
                               {"label", textIn(e, "label")}});
  return out;
}

// Answer time per run over all operations, for the shares of "look here first".
double answerTimeMs(const Side& side) {
  double total = 0;
  for (const Run& r : side.runs)
    for (const json::object* op : objectsIn(&r.doc, "operations"))
      total += hasNumber(op, "total_ms") ? numberIn(op, "total_ms")
                                         : numberIn(objectIn(op, "last_byte"), "mean") * numberIn(op, "count");
  return total / double(side.runs.size());
}

// The real changes, largest first by the answer time that the p50 change adds or saves over BASE's exchanges,
// as a share of BASE's answer time.
json::object lookHereFirst(const json::array& operations, double answerMs) {
  struct Entry {
    double share;
    const json::object* op;
  };
  std::vector<Entry> slower, faster;
  for (const json::value& v : operations) {
    const json::object& op = v.as_object();
    const json::object* p50 = objectIn(&op, "p50");
    const double change = numberIn(p50, "change"), count = numberIn(objectIn(&op, "exchanges"), "base");
    const double share = answerMs > 0 ? change * count / answerMs : 0;
    if (textIn(&op, "verdict") == "slower") slower.push_back({share, &op});
    if (textIn(&op, "verdict") == "faster") faster.push_back({share, &op});
  }
  auto list = [](std::vector<Entry>& entries, bool largestFirst) {
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      return largestFirst ? a.share > b.share : a.share < b.share;
    });
    json::array out;
    for (std::size_t i = 0; i < entries.size() && i < kLookHere; ++i) {
      const json::object* p50 = objectIn(entries[i].op, "p50");
      out.push_back(json::object{{"name", textIn(entries[i].op, "name")},
                                 {"p50_change", rounded(numberIn(p50, "change"))},
                                 {"p50_relative", rounded(numberIn(p50, "relative"), 4)},
                                 {"share_of_time", rounded(entries[i].share, 4)}});
    }
    return out;
  };
  return {{"regressions", list(slower, true)}, {"improvements", list(faster, false)}};
}

std::string plural(std::int64_t n, std::string_view one) {
  return report::formatCount(double(n)) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// "NEW is faster on 3 operations, slower on 1, the rest within noise; score +12 % (runs differ by ±4 %)".
json::object verdictOf(const json::array& operations, const json::object& result, const json::array& passBase,
                       const json::array& passNew) {
  std::map<std::string, std::int64_t, std::less<>> n;
  for (const json::value& v : operations) ++n[std::string(textIn(&v.as_object(), "verdict"))];
  const std::int64_t faster = n["faster"], slower = n["slower"], same = n["within noise"];
  std::string text;
  auto allPass = [](const json::array& runs) {
    int yes = 0, no = 0;
    for (const json::value& p : runs) p.is_bool() ? (p.get_bool() ? ++yes : ++no) : 0;
    return no > 0 ? 0 : yes > 0 ? 1 : -1;
  };
  const int pb = allPass(passBase), pn = allPass(passNew);
  if (pb == 1 && pn == 0) text += "NEW failed where BASE passed; ";
  if (pb == 0 && pn == 1) text += "NEW passed where BASE failed; ";
  if (faster == 0 && slower == 0) {
    text += text.empty() ? "No operation changed beyond noise" : "no operation changed beyond noise";
  } else {
    text += "NEW is ";
    if (faster > 0) text += "faster on " + plural(faster, "operation");
    if (slower > 0) text += std::string(faster > 0 ? ", slower on " + report::formatCount(double(slower))
                                                   : "slower on " + plural(slower, "operation"));
    if (same > 0) text += ", the rest within noise";
  }
  if (n["new"] > 0 || n["gone"] > 0) {
    text += " (";
    if (n["new"] > 0) text += plural(n["new"], "operation") + " only in NEW";
    if (n["new"] > 0 && n["gone"] > 0) text += ", ";
    if (n["gone"] > 0) text += plural(n["gone"], "operation") + " only in BASE";
    text += ")";
  }
  if (const json::object* score = objectIn(&result, "score")) {
    const double relative = numberIn(score, "relative", kNoValue), base = numberIn(score, "base", kNoValue);
    const double noise = numberIn(score, "noise", kNoValue);
    if (std::isfinite(relative)) {
      text += "; score " + signedPercent(relative);
      if (std::isfinite(noise) && base != 0)
        text += " (runs differ by \u00b1" + signedPercent(noise / std::fabs(base)).substr(1) + ")";
    } else if (hasNumber(score, "base") && hasNumber(score, "new")) {
      text += "; score " + report::formatCount(base) + " \u2192 " + report::formatCount(numberIn(score, "new"));
    }
  }
  return {{"text", text}, {"faster", faster}, {"slower", slower}, {"within_noise", same}, {"new", n["new"]},
          {"gone", n["gone"]}};
}

json::array passes(const Side& side) {
  json::array out;
  for (const Run& r : side.runs) {
    const json::value* p = objectIn(&r.doc, "result") ? objectIn(&r.doc, "result")->if_contains("pass") : nullptr;
    out.push_back(p && p->is_bool() ? json::value(p->get_bool()) : json::value());
  }
  return out;
}

json::array notesOf(const Side& base, const Side& next) {
  json::array notes;
  for (const Side* s : {&base, &next})
    if (s->summaryOnly())
      notes.push_back(json::string(
          s->name + " is compared on its summary figures only: " +
          (s->runs.size() == 1 ? "its document has" : "some of its documents have") +
          " no histograms (schema 1), so its intervals within a run are approximated from p50, p90, p99 and the "
          "maximum, and repeats are averaged rather than merged."));
  if (base.runs.size() == 1 || next.runs.size() == 1)
    notes.push_back(json::string(
        "With one run on a side, its run-to-run noise is estimated from the run's own steady part (the spread "
        "between its " + std::to_string(kWindowSeconds) + "-second windows within each load level); repeated runs "
        "(bench-compare a1 a2 a3 -- b1 b2 b3) would measure it better."));
  return notes;
}

}  // namespace

std::string signedPercent(double fraction) {
  if (!std::isfinite(fraction)) return "\u2013";
  const double pct = fraction * 100;
  char buf[32];
  std::snprintf(buf, sizeof buf, std::fabs(pct) < 9.95 ? "%+.1f %%" : "%+.0f %%", pct);
  std::string out = buf;
  if (out.rfind("-", 0) == 0) out.replace(0, 1, "\u2212");
  if (out == "+0.0 %" || out == "\u22120.0 %") out = "0.0 %";
  return out;
}

Result<json::object> compareSides(const Side& base, const Side& next) {
  const SideFigures b(base), n(next);
  json::array operations = operationRows(b, n);
  const bool common = std::any_of(operations.begin(), operations.end(), [](const json::value& v) {
    const std::string_view verdict = textIn(&v.as_object(), "verdict");
    return verdict != "new" && verdict != "gone";
  });
  if (!common) return Fail{FailureKind::Check, "BASE and NEW have no operation in common"};
  json::object result = resultFigures(b, n);
  json::array passBase = passes(base), passNew = passes(next);
  json::object out;
  out["schema"] = kCompareSchema;
  out["noise_rule"] = noiseRule();
  out["verdict"] = verdictOf(operations, result, passBase, passNew);
  out["notes"] = notesOf(base, next);
  out["base"] = sideJson(b);
  out["new"] = sideJson(n);
  result["pass"] = json::object{{"base", std::move(passBase)}, {"new", std::move(passNew)}};
  out["result"] = std::move(result);
  out["look_here_first"] = lookHereFirst(operations, answerTimeMs(base));
  out["operations"] = std::move(operations);
  out["scenarios"] = scenarioRows(b, n);
  out["levels"] = levelRows(b, n);
  out["failures"] = failureTexts(b, n);
  out["timeline"] = json::object{{"base", timelineOf(base)}, {"new", timelineOf(next)}};
  out["events"] = json::object{{"base", eventsOf(base)}, {"new", eventsOf(next)}};
  return out;
}

}  // namespace bm::compare
