// The report's sections, written from the recorder's tallies once the run has ended.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "report/recording/recorder.h"
#include "report/recording/recorder_state.h"
#include "util/rounding.h"

namespace bm::report {
namespace {

namespace json = boost::json;

// The summary figures and, beside them, the non-empty buckets they come from, so that a reader of the
// document can compute any percentile, its interval, or merge runs.
json::object quantilesJson(const LatencyHistogram& h, Recorder::Detail detail) {
  Quantiles q = h.quantiles();
  // A page carries no buckets, so a single snapshot is enough and there is nothing to bring into
  // agreement.
  if (detail == Recorder::Detail::Page)
    return {{"count", q.count},
            {"mean", roundTo3Decimals(q.meanMs)},
            {"p50", roundTo3Decimals(q.p50Ms)},
            {"p90", roundTo3Decimals(q.p90Ms)},
            {"p99", roundTo3Decimals(q.p99Ms)},
            {"max", roundTo3Decimals(q.maxMs)}};
  // This is a second snapshot, taken after the one behind `q`, so an answer recorded between the
  // two makes them differ.
  json::array buckets = sparseBuckets(h);
  // A late visit may still record while the report is written: read again until the buckets add up to the
  // count beside them.
  for (int again = 0; again < 3; ++again) {
    std::uint64_t total = 0;
    for (const auto& b : buckets) total += std::uint64_t(b.as_array()[1].as_int64());
    if (total == q.count) break;
    // Both are read again, not just the buckets, since the count may be the one that lags. After
    // three rounds the last pair is written even if they still differ.
    q = h.quantiles();
    buckets = sparseBuckets(h);
  }
  return {{"count", q.count},
          {"mean", roundTo3Decimals(q.meanMs)},
          {"p50", roundTo3Decimals(q.p50Ms)},
          {"p90", roundTo3Decimals(q.p90Ms)},
          {"p99", roundTo3Decimals(q.p99Ms)},
          {"max", roundTo3Decimals(q.maxMs)},
          {"histogram", std::move(buckets)}};
}

std::string operationName(int op) {
  // -1 is what visitCounted stores for a visit without exchanges; other values index the route
  // table.
  return op < 0 ? std::string("none") : std::string(trace::routeTable()[std::size_t(op)].name);
}

// The names of the first `n` operations by `key`, largest first, among those with exchanges.
template <class Key>
json::array topOperations(const json::array& operations, std::size_t n, Key key) {
  // Pointers into `operations`, valid only while that array is neither changed nor moved.
  std::vector<const json::object*> rows;
  for (const auto& v : operations) rows.push_back(&v.as_object());
  // Stable, so operations with equal keys stay in the order of the route table and the result does
  // not vary between equal runs.
  std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return key(*a) > key(*b); });
  json::array out;
  for (auto* row : rows) {
    // The rows are in descending order, so the first key that is not positive ends the list. A
    // share of time that rounds to 0 therefore keeps an operation out, and the list may be shorter
    // than `n`.
    if (out.size() == n || key(*row) <= 0) break;
    out.push_back(row->at("name"));
  }
  return out;
}

}  // namespace

// The operation's answer times level by level, so that two runs can be compared at equal load: levels in the
// order run, those without answers left out.
json::array Recorder::byLevel(std::size_t operation) const {
  const State& s = *s_;
  json::array out;
  // The table may have failed to allocate; the operation then gets an empty list.
  if (!s.perLevelOperation) return out;
  // One buffer of 1,666 counts, about 13 KB, is reused for every row; copy overwrites all of it.
  std::array<std::uint64_t, buckets::kCount> copy;
  s.forEachLevelRow([&](const LevelMark& m, std::size_t row, std::size_t) {
    // The percentile and the written buckets both come from this one copy, so they agree with
    // `count` even if a late visit is still recording.
    const std::uint64_t count = s.perLevelOperation[row * trace::kOperations + operation].copy(copy);
    if (count == 0) return;
    json::object entry{{"level", m.level}};
    // Present only when the row is a window of several levels, so a reader takes its absence to
    // mean a single level.
    if (m.lastLevel != m.level) entry["last_level"] = m.lastLevel;
    entry["pool_size"] = m.poolSize;
    entry["count"] = count;
    entry["p50"] = roundTo3Decimals(BucketCounts<std::uint32_t>::percentile(copy, count, 0.50) / 1e6);
    entry["histogram"] = sparseBuckets(copy);
    out.push_back(std::move(entry));
  });
  return out;
}

// The same answer times merged by pool size and operation group ("all": every operation), all a page's load
// curve reads of them.
json::array Recorder::byPoolAndGroup() const {
  const State& s = *s_;
  json::array out;
  if (!s.perLevelOperation) return out;
  // An ordered map, so the entries come out by ascending pool size. Several rows share a pool size
  // once the pool has stopped growing.
  std::map<int, std::vector<std::size_t>> rowsOfPool;
  s.forEachLevelRow([&](const LevelMark& m, std::size_t row, std::size_t) { rowsOfPool[m.poolSize].push_back(row); });
  // One slot past the real groups collects the answers of every operation.
  constexpr std::size_t kAll = trace::kGroups;
  std::vector<std::array<std::uint64_t, buckets::kCount>> merged(kAll + 1);
  std::array<std::uint64_t, buckets::kCount> copy;
  for (const auto& [pool, rows] : rowsOfPool) {
    std::array<std::uint64_t, kAll + 1> totals{};
    // The buffers are shared by all pool sizes and must be emptied for each, or one pool's answers
    // would leak into the next.
    for (auto& counts : merged) counts.fill(0);
    for (const std::size_t row : rows)
      for (std::size_t op = 0; op < trace::kOperations; ++op) {
        const std::uint64_t count = s.perLevelOperation[row * trace::kOperations + op].copy(copy);
        if (count == 0) continue;
        // Each count is added twice, to its own group and to "all". Buckets are merged before any
        // percentile is taken, because percentiles of separate histograms cannot be combined
        // afterwards.
        for (const std::size_t g : {std::size_t(trace::routeTable()[op].group), kAll}) {
          totals[g] += count;
          for (std::size_t b = 0; b < buckets::kCount; ++b) merged[g][b] += copy[b];
        }
      }
    // Runs up to and including kAll. A group without answers at this pool size gets no entry.
    for (std::size_t g = 0; g <= kAll; ++g)
      if (totals[g])
        out.push_back(json::object{
            {"pool_size", pool},
            {"group", g == kAll ? std::string_view("all") : trace::kGroupNames[g]},
            {"count", totals[g]},
            {"p50", roundTo3Decimals(BucketCounts<std::uint64_t>::percentile(merged[g], totals[g], 0.50) / 1e6)},
            {"p99", roundTo3Decimals(BucketCounts<std::uint64_t>::percentile(merged[g], totals[g], 0.99) / 1e6)}});
  }
  return out;
}

void Recorder::fill(json::object& report, std::string_view fatalText, Detail detail) const {
  // One hold for the whole document: the sections then agree on one moment of the run.
  std::lock_guard lock(s_->mu);
  // Read with the lock held, so no stored level start or event lies after it and the last level
  // cannot end before it starts. The atomic counters do not wait for the lock and may still move
  // between sections.
  const double now = secondsSinceStart();
  report["histogram_scheme"] = histogramScheme();
  fillOperations(report, detail);
  if (detail == Detail::Page) report["by_pool_and_group"] = byPoolAndGroup();
  fillScenarios(report, detail);
  fillLevels(report, now, detail);
  fillTimeline(report, now, detail);
  fillEvents(report);
  fillFailures(report, fatalText, now);
  // Must follow fillFailures, because the exhibits are hung under the rows of report["failures"].
  if (s_->exhibitsOn) s_->exhibits.fill(report);
  json::value& settings = report["settings"];
  // Settings that are already an object keep their other entries; a missing or non-object value is
  // replaced by an empty object first.
  if (!settings.is_object()) settings = json::object();
  settings.as_object()["catalogue"] = {{"homes", s_->homes}, {"activities", s_->activities}};
}

void Recorder::fillOperations(json::object& report, Detail detail) const {
  const State& s = *s_;
  json::array operations;
  double allMs = 0;
  // The sum over all operations is needed before the first row is written, as each row states its
  // share of it: 300 ms out of 1,200 ms gives 0.25.
  for (const auto& o : s.operations) allMs += o.lastByte.totalMs();
  for (std::size_t i = 0; i < trace::kOperations; ++i) {
    const OperationSlot& o = s.operations[i];
    const std::uint64_t count = o.count.load(kRelaxed);
    // Operations that were never called are left out, which also keeps them from the lists of
    // slowest operations below.
    if (count == 0) continue;
    const trace::Route& row = trace::routeTable()[i];
    json::object failures;
    for (std::size_t k = 0; k < kFailureKinds; ++k)
      if (auto n = o.failures[k].load(kRelaxed)) {
        // Two kinds can map to the same word, so counts are added to what is there: 3 Transport
        // and 2 Response failures become "transport": 5. A new key starts out null, read as 0.
        auto& slot = failures[reportKindName(FailureKind(k))];
        slot = (slot.is_null() ? 0 : slot.to_number<std::uint64_t>()) + n;
      }
    json::object byScenario;
    for (std::size_t k = 0; k < kScenarioSlots; ++k)
      if (auto n = o.byScenario[k].load(kRelaxed)) byScenario[s.scenarios[k].name] = n;
    // Keys are "none" for exchanges without a status and "1xx" to "5xx" for the rest; classes with
    // no exchanges are omitted.
    json::object statuses;
    for (std::size_t k = 0; k < o.statusClasses.size(); ++k)
      if (auto n = o.statusClasses[k].load(kRelaxed)) statuses[k == 0 ? "none" : std::to_string(k) + "xx"] = n;
    const double totalMs = o.lastByte.totalMs();
    operations.push_back(json::object{
        {"name", row.name},
        {"group", trace::kGroupNames[std::size_t(row.group)]},
        {"count", count},
        {"failures", std::move(failures)},
        {"cache", {{"hit", o.cacheHits.load(kRelaxed)}, {"revalidated", o.revalidated.load(kRelaxed)}}},
        {"statuses", std::move(statuses)},
        {"bytes_raw", o.bytesRaw.load(kRelaxed)},
        {"bytes_decoded", o.bytesDecoded.load(kRelaxed)},
        {"total_ms", roundTo3Decimals(totalMs)},
        {"share_of_time", allMs > 0 ? roundTo3Decimals(totalMs / allMs) : 0.0},
        {"first_byte", quantilesJson(o.firstByte, detail)},
        {"last_byte", quantilesJson(o.lastByte, detail)},
        {"by_scenario", std::move(byScenario)}});
    // The histograms per level are the bulk of the document, so a page goes without them and gets
    // by_pool_and_group instead.
    if (detail == Detail::Whole) operations.back().as_object()["by_level"] = byLevel(i);
  }
  // Has to be built before `operations` is moved into the report below, since it reads the
  // finished rows, rounded figures included.
  report["look_here_first"] = json::object{
      {"by_share_of_time",
       topOperations(operations, 3, [](const json::object& o) { return o.at("share_of_time").to_number<double>(); })},
      {"by_p99", topOperations(operations, 3, [](const json::object& o) {
         return o.at("last_byte").as_object().at("p99").to_number<double>();
       })}};
  report["operations"] = std::move(operations);
}

void Recorder::fillScenarios(json::object& report, Detail detail) const {
  json::array scenarios;
  for (const ScenarioSlot& sc : s_->scenarios) {
    const auto visits = sc.visits.load(kRelaxed);
    const auto bots = sc.botVisits.load(kRelaxed);
    // A scenario seen only through bot visits still gets a row: its visits are 0, but its duration
    // holds the time the bots took.
    if (visits == 0 && bots == 0) continue;
    scenarios.push_back(json::object{{"num", sc.num},
                                     {"name", sc.name},
                                     {"visits", visits},
                                     {"failures", sc.failures.load(kRelaxed)},
                                     {"bot_visits", bots},
                                     {"duration", quantilesJson(sc.duration, detail)}});
  }
  report["scenarios"] = std::move(scenarios);
}

void Recorder::fillLevels(json::object& report, double now, Detail detail) const {
  const State& s = *s_;
  json::array levels;
  // An empty slot for rows that have none of their own, so that such a level is written with zeros
  // instead of being dropped.
  const LevelSlot none;
  s.forEachLevelRow([&](const LevelMark& m, std::size_t row, std::size_t i) {
    const LevelSlot* slot = s.levelSlotIfAny(row);
    const LevelSlot& l = slot ? *slot : none;
    json::object o{{"level", m.level}};
    // A window of levels names its last; a row of one level is as it always was.
    if (m.lastLevel != m.level) o["last_level"] = m.lastLevel;
    o["start_s"] = roundTo3Decimals(m.startS);
    // A row lasts until the next mark starts, and the last one until now. The idle time before the
    // next level thus falls inside this row's span.
    o["end_s"] = roundTo3Decimals(i + 1 < s.levelMarks.size() ? s.levelMarks[i + 1].startS : now);
    o["pool_size"] = m.poolSize;
    o["idle_before_s"] = roundTo3Decimals(m.idleBeforeS);
    o["visits"] = l.visits.load(kRelaxed);
    o["failures"] = l.failures.load(kRelaxed);
    o["bytes_raw"] = l.bytesRaw.load(kRelaxed);
    o["duration"] = quantilesJson(l.duration, detail);
    o["exchange"] = quantilesJson(l.exchange, detail);
    levels.push_back(std::move(o));
  });
  report["levels"] = std::move(levels);
}

void Recorder::fillTimeline(json::object& report, double now, Detail detail) const {
  const State& s = *s_;
  json::array timeline;
  // The second under way counts as well: at 12.3 s there are 13 points, 0 to 12. Past kSeconds the
  // timeline stops growing.
  const std::size_t seconds = std::min<std::size_t>(kSeconds, std::size_t(now) + 1);
  SecondLevel under;
  for (std::size_t t = 0; t < seconds; ++t) {
    // Carried from second to second until another level begins: with level 3 starting at 12.4 s
    // and level 4 at 14.1 s, points 12 and 13 show level 3 and point 14 shows level 4.
    if (s.secondLevels[t].level >= 0) under = s.secondLevels[t];
    const SecondSlot& sec = s.seconds[t];
    std::array<Spread, trace::kGroups> spreads{};
    // Spreads of finished seconds are computed once and reused by later pages, under the lock that
    // fill holds. They are stored strictly in order, so the index is the second: second 5 is
    // stored by the first page drawn at 8 s or later. The whole report reads the counts afresh.
    if (detail == Detail::Page && t < s.settledSeconds.size()) {
      spreads = s.settledSeconds[t];
    } else if (s.perSecondGroup) {
      for (std::size_t g = 0; g < trace::kGroups; ++g) spreads[g] = spreadOf(s.perSecondGroup[t * trace::kGroups + g]);
      // An answer is counted when its visit hands it over, a moment after its second: two seconds on, the
      // second is taken as done.
      if (detail == Detail::Page && t == s.settledSeconds.size() && double(t) + 3 <= now)
        s.settledSeconds.push_back(spreads);
    }
    json::object groups;
    for (std::size_t g = 0; g < trace::kGroups; ++g) {
      const Spread& spread = spreads[g];
      // A group with no answers in this second is left out, so a chart shows a gap and not a time
      // of 0 ms.
      if (spread.count)
        groups[trace::kGroupNames[g]] = {
            {"count", spread.count}, {"p50", roundTo3Decimals(spread.p50Ms)}, {"p99", roundTo3Decimals(spread.p99Ms)}};
    }
    json::object point{{"t", t},
                       {"answers", sec.answers.load(kRelaxed)},
                       {"failures", sec.failures.load(kRelaxed)},
                       {"visits", sec.visits.load(kRelaxed)},
                       {"exchange_failures", sec.exchangeFailures.load(kRelaxed)},
                       {"bytes_raw", sec.bytesRaw.load(kRelaxed)}};
    // The level under way at the end of the second, if the load run had begun.
    if (under.level >= 0) {
      point["pool_size"] = under.poolSize;
      point["level"] = under.level;
    } else {
      // Before the first level there is no "level" key, only a pool size of 0.
      point["pool_size"] = 0;
    }
    point["groups"] = std::move(groups);
    timeline.push_back(std::move(point));
  }
  report["timeline"] = std::move(timeline);
}

void Recorder::fillEvents(json::object& report) const {
  const State& s = *s_;
  json::array events;
  auto put = [&](double t, std::string_view kind, std::string_view label) {
    events.push_back({{"t_s", roundTo3Decimals(t)}, {"kind", kind}, {"label", label}});
  };
  // A level's start for each row, in time order among the other events.
  std::size_t next = 0;
  // Merges two lists that are each in order of time. The extra round at i == size writes the level
  // marks that start after the last event, or all of them when there are no events.
  for (std::size_t i = 0; i <= s.events.size(); ++i) {
    // With equal times the level comes before the event. `next` is never reset, so each mark is
    // written once.
    for (; next < s.levelMarks.size() && (i == s.events.size() || s.levelMarks[next].startS <= s.events[i].t); ++next) {
      const LevelMark& m = s.levelMarks[next];
      put(m.startS, "level",
          m.lastLevel == m.level ? "level " + std::to_string(m.level)
                                 : "levels " + std::to_string(m.level) + "\u2013" + std::to_string(m.lastLevel));
    }
    if (i < s.events.size()) put(s.events[i].t, s.events[i].kind, s.events[i].label);
  }
  report["events"] = std::move(events);
}

void Recorder::fillFailures(json::object& report, std::string_view fatalText, double now) const {
  const State& s = *s_;
  struct Row {
    // Pointers into the recorder's failure table, which stays unchanged while fill holds the lock.
    const std::string* text;
    const FailureText* f;
  };
  std::vector<Row> rows;
  for (const auto& [text, f] : s.failures) rows.push_back({&text, &f});
  // Most frequent text first; texts with equal counts keep the order in which the table yields
  // them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.f->count > b.f->count; });
  json::array failures;
  if (!fatalText.empty()) {
    // The record counts a fatal text once, whatever came before it.
    auto known = s.failures.find(fatalText);
    // The fatal row comes first whatever its count, and bears the present as its time, with no
    // operation or scenario.
    json::object row{{"text", fatalText}, {"kind", "fatal"}, {"count", 1}, {"first_s", roundTo3Decimals(now)},
                     {"last_s", roundTo3Decimals(now)}, {"where", json::array()}};
    // When visits had already failed with the same text, the row takes over their first time, but
    // not their count.
    if (known != s.failures.end()) row["first_s"] = roundTo3Decimals(known->second.firstS);
    failures.push_back(std::move(row));
  }
  for (const Row& r : rows) {
    // The text already has its fatal row above; a second row would count it twice.
    if (!fatalText.empty() && *r.text == fatalText) continue;
    // Copied into a vector because the tally is ordered by operation and scenario, while the
    // report wants the most frequent place first.
    std::vector<std::pair<std::pair<int, int>, std::uint64_t>> where(r.f->where.begin(), r.f->where.end());
    std::stable_sort(where.begin(), where.end(), [](auto& a, auto& b) { return a.second > b.second; });
    json::array whereJson;
    // key.first is the operation, or -1 for none, and key.second the scenario slot, just as
    // visitCounted stored them.
    for (const auto& [key, n] : where)
      whereJson.push_back({{"operation", operationName(key.first)},
                           {"scenario", s.scenarios[std::size_t(key.second)].name},
                           {"count", n}});
    // "kind" is the coarse word that several kinds share, such as "decode" for both Decode and
    // Cast; "kind_detail" adds the name that kindName gives the kind itself.
    failures.push_back(json::object{{"text", *r.text},
                                    {"kind", reportKindName(r.f->kind)},
                                    {"kind_detail", kindName(r.f->kind)},
                                    {"count", r.f->count},
                                    {"first_s", roundTo3Decimals(r.f->firstS)},
                                    {"last_s", roundTo3Decimals(r.f->lastS)},
                                    {"where", std::move(whereJson)}});
  }
  report["failures"] = std::move(failures);
}

}  // namespace bm::report
