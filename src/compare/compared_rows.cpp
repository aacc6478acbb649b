/*
 * Turns the report documents of all runs of BASE and NEW into the rows of the comparison:
 * operations, scenarios, load levels and failure texts. Names are gathered across both sides
 * first; for each name, small functions that find the thing in one run's document are handed to
 * SideFigures, which measures a side over its runs, and put() joins the two measures into a
 * figure. Throughout, a lookup that finds nothing yields null or kNoValue, not 0, so that absence
 * isn't mistaken for a count of zero. Malformed operations are kept out of both the names and the
 * lookups, and are reported separately.
 */
#include "compare/compared_rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compare/figure.h"
#include "report/html/document.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

// The names under `list` in every run of both sides, in the order first met (BASE first).
std::vector<std::string> namesIn(const SideFigures& base, const SideFigures& next, std::string_view list,
                                 std::string_view key) {
  // A vector with a linear search keeps the order in which names are met, which becomes the row
  // order on the page; a set would sort them. Something only NEW has therefore comes after all
  // that BASE has.
  std::vector<std::string> out;
  for (const SideFigures* side : {&base, &next})
    for (const Run& r : side->side().runs)
      for (const json::object* o : objectsIn(&r.doc, list)) {
        if (list == "operations" && !malformation(*o).empty()) continue;
        // Levels are numbers, so they travel as decimal strings to share this function. A level
        // without a number becomes "-1", which levelRows discards.
        std::string name = key == "level" ? std::to_string(static_cast<long long>(numberIn(o, key, -1)))
                                          : std::string(textIn(o, key));
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
      }
  return out;
}

// Returns a pointer into the report, or null if the run lacks the name. Malformed operations are
// passed over rather than ending the search, so a well-formed entry of the same name further on is
// still found.
const json::object* named(const json::object& report, std::string_view list, std::string_view name) {
  for (const json::object* o : objectsIn(&report, list))
    if (textIn(o, "name") == name && (list != "operations" || malformation(*o).empty())) return o;
  return nullptr;
}

// The fallback of -1 for a missing number can't match, since levelRows asks for levels from 0 up.
const json::object* levelNumbered(const json::object& report, double level) {
  for (const json::object* o : objectsIn(&report, "levels"))
    if (numberIn(o, "level", -1) == level) return o;
  return nullptr;
}

// An empty figure leaves the key out of the row altogether. scenarioRows depends on this when it
// tests whether "visits" is there.
void put(json::object& row, std::string_view key, const Measure& b, const Measure& n) {
  json::object f = figureJson(b, n);
  if (!f.empty()) row[key] = std::move(f);
}

// Takes the first non-empty value, BASE's runs before NEW's. The result is a view into that run's
// document, so a caller that keeps it has to copy it, as operationRows does for the group.
std::string_view firstText(const SideFigures& base, const SideFigures& next, std::string_view list,
                           std::string_view name, std::string_view key) {
  for (const SideFigures* side : {&base, &next})
    for (const Run& r : side->side().runs)
      if (const json::object* o = named(r.doc, list, name); o && !textIn(o, key).empty()) return textIn(o, key);
  return "";
}

}  // namespace

// Gives the first reason that applies, or "" for a usable operation. The wording is completed by
// malformedOperations, as in "operation #3 has no name". A count of 0 passes here; operationRows
// later drops an operation whose count is 0 in every run.
std::string_view malformation(const json::object& op) {
  if (textIn(&op, "name").empty()) return "has no name";
  if (!hasNumber(&op, "count") || numberIn(&op, "count") < 0) return "has no count";
  if (!objectIn(&op, "last_byte")) return "has no answer times";
  return "";
}

std::vector<std::string> malformedOperations(const Side& side) {
  std::vector<std::string> out;
  for (const Run& r : side.runs) {
    std::size_t index = 0;
    for (const json::object* op : objectsIn(&r.doc, "operations")) {
      // Counts well-formed operations too, and from 1, so "#3" is the third operation of that
      // run's list. The number is used only when there is no name to quote.
      ++index;
      const std::string_view why = malformation(*op);
      if (why.empty()) continue;
      const std::string_view name = textIn(op, "name");
      out.push_back(side.name + ": " + r.path + ": operation " +
                    (name.empty() ? "#" + std::to_string(index) : "\"" + std::string(name) + "\"") + " " +
                    std::string(why) + "; left out of the comparison");
    }
  }
  return out;
}

// True as soon as one run holds a malformed entry of that name, even if other runs have a good
// one.
bool malformedIn(const Side& side, std::string_view name) {
  for (const Run& r : side.runs)
    for (const json::object* o : objectsIn(&r.doc, "operations"))
      if (textIn(o, "name") == name && !malformation(*o).empty()) return true;
  return false;
}

std::vector<OperationRow> operationRows(const SideFigures& base, const SideFigures& next) {
  std::vector<OperationRow> rows;
  for (const std::string& name : namesIn(base, next, "operations", "name")) {
    // One group serves both sides, so that the two latencies are measured on the same terms even
    // if a run doesn't state it.
    const std::string group(firstText(base, next, "operations", name, "group"));
    // The lambdas built on this capture by copy, name included, so they don't depend on the locals
    // of an enclosing call. The string_views they keep are given as literals.
    auto op = [name](const json::object& r) { return named(r, "operations", name); };
    auto quantiles = [op](std::string_view which) {
      return [op, which](const json::object& r) { return objectIn(op(r), which); };
    };
    auto number = [op](std::string_view key) {
      // A run without the operation yields kNoValue, as does one without the member, so neither
      // enters as a count of 0.
      return [op, key](const json::object& r) { return op(r) ? numberIn(op(r), key, kNoValue) : kNoValue; };
    };
    // An operation that neither side exchanged (a document may list it with a count of 0) is no row.
    bool exchanged = false;
    // One run on either side with a count above 0 is enough to keep the row.
    for (const SideFigures* side : {&base, &next})
      for (const Run& r : side->side().runs) exchanged = exchanged || numberIn(op(r.doc), "count") > 0;
    if (!exchanged) continue;
    json::object row{{"name", name}, {"group", group}};
    OperationRow typed;
    // Four statistics of the time to the last byte go into the row under their statKey names. The
    // p50 is also judged and kept in typed fields, so users of OperationRow needn't read it back
    // from the JSON.
    for (Stat s : {Stat::P50, Stat::P90, Stat::P99, Stat::Mean}) {
      const Measure b = base.latency(quantiles("last_byte"), s, group);
      const Measure n = next.latency(quantiles("last_byte"), s, group);
      put(row, statKey(s), b, n);
      if (s == Stat::P50) {
        typed.p50 = judge(b, n);
        typed.baseP50 = b.value;
        typed.inBase = b.present();
        typed.inNext = n.present();
      }
    }
    put(row, "first_byte_p50", base.latency(quantiles("first_byte"), Stat::P50, group),
        next.latency(quantiles("first_byte"), Stat::P50, group));
    const NumberIn count = number("count");
    put(row, "exchanges", base.count(count), next.count(count));
    typed.baseExchanges = base.count(count).value;
    // Divides by the load time of the same run, so runs of different length compare: 1200
    // exchanges in 60 s and 2400 in 120 s are both 20 per second.
    const NumberIn rate = [op](const json::object& r) {
      return op(r) ? numberIn(op(r), "count") / loadSeconds(r) : kNoValue;
    };
    put(row, "exchanges_per_s", base.paced(rate), next.paced(rate));
    // Kinds either side met; a run without the kind counts 0 of it.
    std::vector<std::string> kinds;
    for (const SideFigures* side : {&base, &next})
      for (const Run& r : side->side().runs)
        if (const json::object* f = objectIn(op(r.doc), "failures"))
          for (const auto& item : *f)
            if (std::find(kinds.begin(), kinds.end(), item.key()) == kinds.end()) kinds.emplace_back(item.key());
    json::object failures;
    for (const std::string& kind : kinds) {
      // Two kinds of absence: a run that has the operation but not this kind counts 0, while a run
      // without the operation has no value at all. Merging them would let runs that didn't
      // exercise the operation pull its failure count down.
      const NumberIn n = [op, kind](const json::object& r) {
        return op(r) ? numberIn(objectIn(op(r), "failures"), kind, 0) : kNoValue;
      };
      json::object f = figureJson(base.count(n), next.count(n));
      if (!f.empty()) failures[kind] = std::move(f);
    }
    // Set even when empty, unlike the figures that go through put().
    row["failures"] = std::move(failures);
    put(row, "bytes_per_exchange", base.ratio(number("bytes_raw"), count), next.ratio(number("bytes_raw"), count));
    typed.name = name;
    // The row is moved away here, so any further figure has to be put in before this line.
    typed.figures = std::move(row);
    rows.push_back(std::move(typed));
  }
  return rows;
}

json::array scenarioRows(const SideFigures& base, const SideFigures& next) {
  json::array rows;
  for (const std::string& name : namesIn(base, next, "scenarios", "name")) {
    auto sc = [name](const json::object& r) { return named(r, "scenarios", name); };
    auto duration = [sc](const json::object& r) { return objectIn(sc(r), "duration"); };
    auto number = [sc](std::string_view key) {
      return [sc, key](const json::object& r) { return sc(r) ? numberIn(sc(r), key, kNoValue) : kNoValue; };
    };
    json::object row{{"name", name}};
    put(row, "visits", base.count(number("visits")), next.count(number("visits")));
    put(row, "failures", base.count(number("failures")), next.count(number("failures")));
    for (Stat s : {Stat::P50, Stat::P90, Stat::P99, Stat::Mean})
      put(row, statKey(s), base.latency(duration, s, ""), next.latency(duration, s, ""));
    // A scenario without a visits figure on either side is dropped, whatever other figures it has.
    if (!row.contains("visits")) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

json::array levelRows(const SideFigures& base, const SideFigures& next) {
  json::array rows;
  for (const std::string& name : namesIn(base, next, "levels", "level")) {
    // Turns the name from namesIn back into a number. The -1 that stood for a missing level is
    // skipped on the next line.
    const double level = std::stod(name);
    if (level < 0) continue;
    auto lv = [level](const json::object& r) { return levelNumbered(r, level); };
    auto quantiles = [lv](std::string_view which) {
      return [lv, which](const json::object& r) { return objectIn(lv(r), which); };
    };
    auto number = [lv](std::string_view key) {
      return [lv, key](const json::object& r) { return lv(r) ? numberIn(lv(r), key, kNoValue) : kNoValue; };
    };
    json::object row{{"level", static_cast<std::int64_t>(level)}};
    // Pool size and window end are settings rather than measurements, so they come from the first
    // run of each side that has the level. The break leaves only the loop over runs, and the other
    // side is still looked at. A side without the level gets no member.
    json::object pool, last;
    bool window = false;
    for (const SideFigures* side : {&base, &next})
      for (const Run& r : side->side().runs)
        if (const json::object* l = lv(r.doc)) {
          pool[side == &base ? "base" : "new"] = rounded(numberIn(l, "pool_size"));
          // Without a last_level the level ends at itself. If level 3 has last_level 5 on one
          // side, window becomes true and both ends are written; if both sides end at 3, the row
          // has no last_level.
          last[side == &base ? "base" : "new"] = rounded(numberIn(l, "last_level", level));
          window = window || numberIn(l, "last_level", level) != level;
          break;
        }
    // A window of levels says where it ends on each side; old reports and single levels have no such field.
    if (window) row["last_level"] = std::move(last);
    row["pool_size"] = std::move(pool);
    // Within a level, "exchange" holds the times of single answers and "duration" those of whole
    // visits, which is why the answer figures read one and the visit figures the other.
    put(row, "answer_p50", base.latency(quantiles("exchange"), Stat::P50, ""),
        next.latency(quantiles("exchange"), Stat::P50, ""));
    put(row, "answer_p99", base.latency(quantiles("exchange"), Stat::P99, ""),
        next.latency(quantiles("exchange"), Stat::P99, ""));
    put(row, "visits", base.count(number("visits")), next.count(number("visits")));
    put(row, "failures", base.count(number("failures")), next.count(number("failures")));
    put(row, "visit_p50", base.latency(quantiles("duration"), Stat::P50, ""),
        next.latency(quantiles("duration"), Stat::P50, ""));
    put(row, "visit_p99", base.latency(quantiles("duration"), Stat::P99, ""),
        next.latency(quantiles("duration"), Stat::P99, ""));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Works in three steps: count the texts of each run, fix an order over both sides, then judge each
// text and sort it into new, gone, changed or the unchanged total. failureSection reads these four
// members.
json::object failureTexts(const SideFigures& base, const SideFigures& next) {
  // Counts by text, per run.
  using Counts = std::map<std::string, double, std::less<>>;
  using RunCounts = std::map<const json::object*, Counts>;
  auto countsOf = [](const Side& side) {
    RunCounts runs;
    for (const Run& r : side.runs) {
      // Keyed by the address of the run's document. The lookup in countIn below therefore works
      // only while SideFigures hands its callbacks that same object, not a copy.
      Counts& c = runs[&r.doc];
      // The report's own failure list comes first; result.errors_dict is read only when that list
      // is empty, so the same failures aren't counted twice. Repeated texts within a run are added
      // up.
      auto rows = objectsIn(&r.doc, "failures");
      if (!rows.empty()) {
        for (const json::object* f : rows) c[std::string(textIn(f, "text"))] += numberIn(f, "count");
      } else if (const json::object* dict = objectIn(objectIn(&r.doc, "result"), "errors_dict")) {
        for (const auto& [text, n] : *dict) c[std::string(text)] += asNumber(n, 0);
      }
    }
    return runs;
  };
  const RunCounts b = countsOf(base.side()), n = countsOf(next.side());
  // BASE's texts most frequent first, then those only NEW has.
  std::vector<std::string> order;
  std::set<std::string, std::less<>> seen;
  for (const RunCounts* runs : {&b, &n}) {
    Counts total;
    for (const auto& [_, c] : *runs)
      for (const auto& [text, k] : c) total[text] += k;
    // Holds views of the keys in total, which lives for one pass of the loop. The texts are copied
    // into order before total goes away.
    std::vector<std::pair<double, std::string_view>> side;
    for (const auto& [text, k] : total)
      if (!seen.count(text)) side.emplace_back(k, std::string_view(text));
    // total is a sorted map and the sort is stable, so texts with equal counts stay in
    // alphabetical order and the output doesn't vary from one call to the next.
    std::stable_sort(side.begin(), side.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [_, text] : side) {
      order.emplace_back(text);
      seen.insert(order.back());
    }
  }
  json::array added, gone, changed;
  std::int64_t unchanged = 0;
  for (const std::string& text : order) {
    auto countIn = [&text](const RunCounts& runs, const json::object& r) {
      auto c = runs.find(&r);
      if (c == runs.end()) return 0.0;
      auto it = c->second.find(text);
      return it == c->second.end() ? 0.0 : it->second;
    };
    // A text that no run of a side counted is absent from that side.
    auto measure = [&](const SideFigures& side, const RunCounts& runs) {
      // Once any run of a side has the text, its other runs count as 0: counts of 0, 4 and 0 are
      // all measured. If no run has it, the empty Measure marks the side as lacking it; measuring
      // zeros instead would blur the line between new or gone and changed.
      bool any = false;
      for (const Run& r : side.side().runs) any = any || countIn(runs, r.doc) > 0;
      return any ? side.count([&](const json::object& r) { return countIn(runs, r); }) : Measure{};
    };
    const Measure mb = measure(base, b), mn = measure(next, n);
    const Judged j = judge(mb, mn);
    // These are only totalled, not listed, which keeps compare.json to the texts that say
    // something.
    if (j.verdict == Verdict::WithinNoise) {
      ++unchanged;
      continue;
    }
    json::object row{{"text", text}, {"base", rounded(mb.value)}, {"new", rounded(mn.value)}};
    if (j.verdict == Verdict::New) {
      added.push_back(std::move(row));
    } else if (j.verdict == Verdict::Gone) {
      gone.push_back(std::move(row));
    } else {
      // Reached by every verdict other than within noise, new and gone. Only here are both sides
      // known, so only these rows carry a change and its noise.
      row["change"] = rounded(j.change);
      row["noise"] = rounded(j.noise);
      changed.push_back(std::move(row));
    }
  }
  return {{"new", std::move(added)}, {"gone", std::move(gone)}, {"changed", std::move(changed)},
          {"unchanged", unchanged}};
}

}  // namespace bm::compare
