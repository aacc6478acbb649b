#include "report/recording/recorder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>

#include "report/recording/exhibits.h"
#include "report/recording/log_histogram.h"
#include "report/recording/operations.h"
#include "util/visit_trail.h"

namespace bm::report {
namespace {

using Counter = std::atomic<std::uint64_t>;
constexpr auto kRelaxed = std::memory_order_relaxed;

struct OperationSlot {
  Counter count{0}, bytesRaw{0}, bytesDecoded{0}, cacheHits{0}, revalidated{0};
  std::array<Counter, kFailureKinds> failures{};
  std::array<Counter, Recorder::kScenarioSlots> byScenario{};
  std::array<Counter, 6> statusClasses{};  // no answer, 1xx .. 5xx (and anything past 599)
  LatencyHistogram firstByte, lastByte;
};

struct ScenarioSlot {
  int num = 0;
  std::string_view name = "none";
  Counter visits{0}, failures{0}, botVisits{0};
  LatencyHistogram duration;
};

struct LevelSlot {
  Counter visits{0}, failures{0};
  LatencyHistogram duration;  // visits
  LatencyHistogram exchange;  // time to last byte of the level's exchanges
};

struct SecondSlot {
  Counter answers{0}, exchangeFailures{0}, visits{0}, failures{0};
};

struct LevelMark {
  int level;
  int poolSize;
  double startS;
};

struct Event {
  double t;
  std::string kind, label;
};

struct FailureText {
  FailureKind kind;
  std::uint64_t count = 0;
  double firstS = 0, lastS = 0;
  std::map<std::pair<int, int>, std::uint64_t> where;  // (operation or -1, scenario slot) → count
};

// Where the thread is: set when a visit begins, read by every exchange and by the visit's count.
struct ThreadContext {
  int level = -1;
  std::size_t scenario = Recorder::kScenarioSlots - 1;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
  int lastOperation = -1;
  int lastFailedOperation = -1;
  const Data* item = nullptr;
};
thread_local ThreadContext context;

std::atomic<Recorder*> current{nullptr};

double round3(double v) { return double(std::llround(v * 1000)) / 1000; }

boost::json::object quantilesJson(const Quantiles& q) {
  return {{"count", q.count}, {"mean", round3(q.meanMs)}, {"p50", round3(q.p50Ms)}, {"p90", round3(q.p90Ms)},
          {"p99", round3(q.p99Ms)}, {"max", round3(q.maxMs)}};
}

}  // namespace

struct Recorder::State {
  std::int64_t startNs = probe::detail::nowNs();
  std::array<OperationSlot, kOperations> operations;
  std::array<ScenarioSlot, kScenarioSlots> scenarios;
  std::size_t scenarioCount = 0;  // rows named; the rest unused but the last
  std::array<LevelSlot, kLevels> levels;
  std::array<SecondSlot, kSeconds> seconds;
  NarrowCounts* perSecondGroup = nullptr;  // kSeconds × kGroups, time to last byte

  mutable std::mutex mu;  // what follows: rare, or on the failure path only
  std::vector<LevelMark> levelMarks;
  std::vector<Event> events;
  std::map<std::string, FailureText, std::less<>> failures;
  std::size_t homes = 0, activities = 0;

  Exhibits exhibits;  // its own lock

  ~State() { std::free(perSecondGroup); }

  std::size_t secondOf(std::int64_t ns) const { return static_cast<std::size_t>(std::max<std::int64_t>(0, ns - startNs) / 1'000'000'000); }
  std::size_t scenarioSlotOf(int num) const {
    for (std::size_t i = 0; i < scenarioCount; ++i)
      if (scenarios[i].num == num) return i;
    return kScenarioSlots - 1;
  }
};

Recorder::Recorder() : s_(std::make_unique<State>()) {
  s_->perSecondGroup = static_cast<NarrowCounts*>(std::calloc(kSeconds * kGroups, sizeof(NarrowCounts)));
}
Recorder::~Recorder() = default;

Recorder* Recorder::active() { return current.load(std::memory_order_acquire); }

Recorder& Recorder::start(std::span<const ScenarioName> scenarios) {
  auto* r = new Recorder;  // never destroyed: late tasks may still record
  State& s = *r->s_;
  for (const ScenarioName& row : scenarios) {
    if (s.scenarioCount + 1 >= kScenarioSlots) break;
    s.scenarios[s.scenarioCount].num = row.num;
    s.scenarios[s.scenarioCount].name = row.name;
    ++s.scenarioCount;
  }
  current.store(r, std::memory_order_release);
  probe::installSink(&Recorder::recordExchange);
  return *r;
}

std::int64_t Recorder::startNs() const { return s_->startNs; }
double Recorder::secondsSinceStart() const { return double(probe::detail::nowNs() - s_->startNs) / 1e9; }

void Recorder::recordExchange(const probe::ExchangeNote& note, std::optional<FailureKind> failure) {
  Recorder* r = active();
  if (!r) return;
  State& s = *r->s_;
  const std::size_t op = operationOf(note.method, note.path, note.photo);
  OperationSlot& o = s.operations[op];
  o.count.fetch_add(1, kRelaxed);
  if (failure) o.failures[static_cast<std::size_t>(*failure)].fetch_add(1, kRelaxed);
  if (note.cacheHit) o.cacheHits.fetch_add(1, kRelaxed);
  if (note.revalidated) o.revalidated.fetch_add(1, kRelaxed);
  if (note.bytesRaw) o.bytesRaw.fetch_add(note.bytesRaw, kRelaxed);
  if (note.bytesDecoded) o.bytesDecoded.fetch_add(note.bytesDecoded, kRelaxed);
  o.byScenario[context.scenario].fetch_add(1, kRelaxed);
  o.statusClasses[std::size_t(std::clamp(note.status / 100, 0, 5))].fetch_add(1, kRelaxed);
  if (note.firstByteNs) o.firstByte.record(note.firstByteNs - note.startNs);
  const std::int64_t lastByte = note.lastByteNs - note.startNs;
  o.lastByte.record(lastByte);

  context.lastOperation = int(op);
  if (failure) context.lastFailedOperation = int(op);
  if (context.level >= 0) s.levels[std::min<std::size_t>(std::size_t(context.level), kLevels - 1)].exchange.record(lastByte);
  const std::size_t second = s.secondOf(note.lastByteNs);
  if (second < kSeconds) {
    if (note.status != 0) s.seconds[second].answers.fetch_add(1, kRelaxed);
    if (failure) s.seconds[second].exchangeFailures.fetch_add(1, kRelaxed);
    if (s.perSecondGroup) s.perSecondGroup[second * kGroups + std::size_t(operationTable()[op].group)].record(lastByte);
  }
}

void visitBegun(int level, int scenarioNum, const Data* item) {
  Recorder* r = Recorder::active();
  if (!r) return;
  context = ThreadContext{};
  context.level = level;
  context.scenario = r->state().scenarioSlotOf(scenarioNum);
  context.item = item;
  context.startNs = probe::detail::nowNs();
  trail::visitBegun();
}

void visitEnded(const Failure& counted) {
  Recorder* r = Recorder::active();
  if (!r) return;
  context.endNs = probe::detail::nowNs();
  if (counted && trail::recording()) {
    Recorder::State& s = r->state();
    const VisitFacts facts{s.scenarios[context.scenario].name, context.level, context.startNs, context.endNs,
                           s.startNs, context.item};
    s.exhibits.offer(facts, trail::current(), counted.fail());
  }
  trail::visitEnded();
}

namespace {
thread_local std::int64_t checkStartNs = 0;
thread_local const Data* checkItem = nullptr;
}  // namespace

void checkBegun(const Data* item) {
  if (!Recorder::active()) return;
  checkStartNs = probe::detail::nowNs();
  checkItem = item;
  trail::visitBegun();
}

void checkFailed(const Fail& fatal) {
  Recorder* r = Recorder::active();
  if (!r || !trail::recording()) return;
  Recorder::State& s = r->state();
  const VisitFacts facts{"compatibility", -1, checkStartNs, probe::detail::nowNs(), s.startNs, checkItem};
  s.exhibits.offer(facts, trail::current(), fatal);
  trail::visitEnded();
}

void checkEnded() {
  if (Recorder::active()) trail::visitEnded();
}

void visitCounted(bool pass, bool bot, const Failure& failure) {
  Recorder* r = Recorder::active();
  if (!r) return;
  Recorder::State& s = r->state();
  constexpr std::size_t kLevels = Recorder::kLevels;
  constexpr std::size_t kSeconds = Recorder::kSeconds;
  const std::int64_t now = probe::detail::nowNs();
  const std::int64_t end = context.endNs ? context.endNs : now;
  const std::int64_t duration = context.startNs ? end - context.startNs : 0;
  ScenarioSlot& sc = s.scenarios[context.scenario];
  if (bot) {
    sc.botVisits.fetch_add(1, kRelaxed);
  } else {
    sc.visits.fetch_add(1, kRelaxed);
    if (!pass) sc.failures.fetch_add(1, kRelaxed);
    if (context.startNs) sc.duration.record(duration);
    if (context.level >= 0) {
      LevelSlot& l = s.levels[std::min<std::size_t>(std::size_t(context.level), kLevels - 1)];
      l.visits.fetch_add(1, kRelaxed);
      if (!pass) l.failures.fetch_add(1, kRelaxed);
      if (context.startNs) l.duration.record(duration);
    }
    const std::size_t second = s.secondOf(now);
    if (second < kSeconds) {
      s.seconds[second].visits.fetch_add(1, kRelaxed);
      if (!pass) s.seconds[second].failures.fetch_add(1, kRelaxed);
    }
    if (!pass) {
      const double t = double(now - s.startNs) / 1e9;
      const int op = context.lastFailedOperation >= 0 ? context.lastFailedOperation : context.lastOperation;
      const std::string& text = *failure;
      std::lock_guard lock(s.mu);
      auto it = s.failures.find(text);
      if (it == s.failures.end()) {
        it = s.failures.emplace(text, FailureText{failure.kind(), 0, t, t, {}}).first;
        it->second.firstS = t;
      }
      ++it->second.count;
      it->second.lastS = t;
      ++it->second.where[{op, int(context.scenario)}];
    }
  }
  context = ThreadContext{};
}

void Recorder::levelBegun(int level, int poolSize) {
  const double t = secondsSinceStart();
  std::lock_guard lock(s_->mu);
  s_->levelMarks.push_back({level, poolSize, t});
  s_->events.push_back({t, "level", "level " + std::to_string(level)});
}

void Recorder::event(std::string_view kind, std::string_view label) {
  const double t = secondsSinceStart();
  std::lock_guard lock(s_->mu);
  s_->events.push_back({t, std::string(kind), std::string(label)});
}

void Recorder::catalogueRows(std::size_t homesAdded, std::size_t activities) {
  std::lock_guard lock(s_->mu);
  s_->homes += homesAdded;
  if (activities) s_->activities = activities;
}

std::string_view reportKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::TimeOut: return "time-out";
    case FailureKind::Transport:
    case FailureKind::Response: return "transport";
    case FailureKind::Status: return "status";
    case FailureKind::Body: return "body";
    case FailureKind::Decode:
    case FailureKind::Cast: return "decode";
    case FailureKind::Request:
    case FailureKind::Marshal: return "request";
    case FailureKind::Panic: return "panic";
    case FailureKind::Bot: return "bot";
    case FailureKind::Init: return "init";
    case FailureKind::Validation:
    case FailureKind::Result:
    case FailureKind::AdditionalData:
    case FailureKind::Check: return "check";
  }
  return "unknown";
}

}  // namespace bm::report

namespace bm::report {
namespace {

std::string operationName(int op) { return op < 0 ? std::string("none") : std::string(operationTable()[std::size_t(op)].name); }

// The names of the first `n` operations by `key`, largest first, among those with exchanges.
template <class Key>
boost::json::array topOperations(const boost::json::array& operations, std::size_t n, Key key) {
  std::vector<const boost::json::object*> rows;
  for (const auto& v : operations) rows.push_back(&v.as_object());
  std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return key(*a) > key(*b); });
  boost::json::array out;
  for (auto* row : rows) {
    if (out.size() == n || key(*row) <= 0) break;
    out.push_back(row->at("name"));
  }
  return out;
}

}  // namespace

void Recorder::fill(boost::json::object& report, std::string_view fatalText) const {
  const State& s = *s_;
  namespace json = boost::json;

  json::array operations;
  double allMs = 0;
  for (const auto& o : s.operations) allMs += o.lastByte.totalMs();
  for (std::size_t i = 0; i < kOperations; ++i) {
    const OperationSlot& o = s.operations[i];
    const std::uint64_t count = o.count.load(kRelaxed);
    if (count == 0) continue;
    const OperationRow& row = operationTable()[i];
    json::object failures;
    for (std::size_t k = 0; k < kFailureKinds; ++k)
      if (auto n = o.failures[k].load(kRelaxed)) {
        auto& slot = failures[reportKindName(FailureKind(k))];
        slot = (slot.is_null() ? 0 : slot.to_number<std::uint64_t>()) + n;
      }
    json::object byScenario;
    for (std::size_t k = 0; k < kScenarioSlots; ++k)
      if (auto n = o.byScenario[k].load(kRelaxed)) byScenario[s.scenarios[k].name] = n;
    json::object statuses;
    for (std::size_t k = 0; k < o.statusClasses.size(); ++k)
      if (auto n = o.statusClasses[k].load(kRelaxed)) statuses[k == 0 ? "none" : std::to_string(k) + "xx"] = n;
    const double totalMs = o.lastByte.totalMs();
    operations.push_back(json::object{
        {"name", row.name},
        {"group", kGroupNames[std::size_t(row.group)]},
        {"count", count},
        {"failures", std::move(failures)},
        {"cache", {{"hit", o.cacheHits.load(kRelaxed)}, {"revalidated", o.revalidated.load(kRelaxed)}}},
        {"statuses", std::move(statuses)},
        {"bytes_raw", o.bytesRaw.load(kRelaxed)},
        {"bytes_decoded", o.bytesDecoded.load(kRelaxed)},
        {"total_ms", round3(totalMs)},
        {"share_of_time", allMs > 0 ? round3(totalMs / allMs) : 0.0},
        {"first_byte", quantilesJson(o.firstByte.quantiles())},
        {"last_byte", quantilesJson(o.lastByte.quantiles())},
        {"by_scenario", std::move(byScenario)}});
  }
  report["look_here_first"] = json::object{
      {"by_share_of_time",
       topOperations(operations, 3, [](const json::object& o) { return o.at("share_of_time").to_number<double>(); })},
      {"by_p99", topOperations(operations, 3, [](const json::object& o) {
         return o.at("last_byte").as_object().at("p99").to_number<double>();
       })}};
  report["operations"] = std::move(operations);

  json::array scenarios;
  for (std::size_t i = 0; i < kScenarioSlots; ++i) {
    const ScenarioSlot& sc = s.scenarios[i];
    const auto visits = sc.visits.load(kRelaxed);
    const auto bots = sc.botVisits.load(kRelaxed);
    if (visits == 0 && bots == 0) continue;
    scenarios.push_back(json::object{{"num", sc.num},
                                     {"name", sc.name},
                                     {"visits", visits},
                                     {"failures", sc.failures.load(kRelaxed)},
                                     {"bot_visits", bots},
                                     {"duration", quantilesJson(sc.duration.quantiles())}});
  }
  report["scenarios"] = std::move(scenarios);

  std::lock_guard lock(s.mu);
  const double now = secondsSinceStart();
  json::array levels;
  for (std::size_t i = 0; i < s.levelMarks.size(); ++i) {
    const LevelMark& m = s.levelMarks[i];
    const LevelSlot& l = s.levels[std::min<std::size_t>(std::size_t(std::max(0, m.level)), kLevels - 1)];
    const bool lastOfSlot = i + 1 == s.levelMarks.size() || std::size_t(m.level) + 1 < kLevels;
    if (!lastOfSlot) continue;  // later levels share the last slot: one row for them
    levels.push_back(json::object{{"level", m.level},
                                  {"start_s", round3(m.startS)},
                                  {"end_s", round3(i + 1 < s.levelMarks.size() ? s.levelMarks[i + 1].startS : now)},
                                  {"pool_size", m.poolSize},
                                  {"visits", l.visits.load(kRelaxed)},
                                  {"failures", l.failures.load(kRelaxed)},
                                  {"duration", quantilesJson(l.duration.quantiles())},
                                  {"exchange", quantilesJson(l.exchange.quantiles())}});
  }
  report["levels"] = std::move(levels);

  json::array timeline;
  const std::size_t seconds = std::min<std::size_t>(kSeconds, std::size_t(now) + 1);
  std::size_t mark = 0;
  for (std::size_t t = 0; t < seconds; ++t) {
    while (mark < s.levelMarks.size() && s.levelMarks[mark].startS < double(t + 1)) ++mark;
    const SecondSlot& sec = s.seconds[t];
    json::object groups;
    for (std::size_t g = 0; g < kGroups && s.perSecondGroup; ++g) {
      const Spread spread = spreadOf(s.perSecondGroup[t * kGroups + g]);
      if (spread.count)
        groups[kGroupNames[g]] = {{"count", spread.count}, {"p50", round3(spread.p50Ms)}, {"p99", round3(spread.p99Ms)}};
    }
    json::object point{{"t", t},
                       {"answers", sec.answers.load(kRelaxed)},
                       {"failures", sec.failures.load(kRelaxed)},
                       {"visits", sec.visits.load(kRelaxed)},
                       {"exchange_failures", sec.exchangeFailures.load(kRelaxed)}};
    // The level under way at the end of the second, if the load run had begun.
    if (mark > 0) {
      point["pool_size"] = s.levelMarks[mark - 1].poolSize;
      point["level"] = s.levelMarks[mark - 1].level;
    } else {
      point["pool_size"] = 0;
    }
    point["groups"] = std::move(groups);
    timeline.push_back(std::move(point));
  }
  report["timeline"] = std::move(timeline);

  json::array events;
  for (const Event& e : s.events) events.push_back({{"t_s", round3(e.t)}, {"kind", e.kind}, {"label", e.label}});
  report["events"] = std::move(events);

  struct Row {
    const std::string* text;
    const FailureText* f;
  };
  std::vector<Row> rows;
  for (const auto& [text, f] : s.failures) rows.push_back({&text, &f});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.f->count > b.f->count; });
  json::array failures;
  if (!fatalText.empty()) {
    // The record counts a fatal text once, whatever came before it.
    auto known = s.failures.find(fatalText);
    json::object row{{"text", fatalText}, {"kind", "fatal"}, {"count", 1}, {"first_s", round3(now)},
                     {"last_s", round3(now)}, {"where", json::array()}};
    if (known != s.failures.end()) row["first_s"] = round3(known->second.firstS);
    failures.push_back(std::move(row));
  }
  for (const Row& r : rows) {
    if (!fatalText.empty() && *r.text == fatalText) continue;
    std::vector<std::pair<std::pair<int, int>, std::uint64_t>> where(r.f->where.begin(), r.f->where.end());
    std::stable_sort(where.begin(), where.end(), [](auto& a, auto& b) { return a.second > b.second; });
    json::array whereJson;
    for (const auto& [key, n] : where)
      whereJson.push_back({{"operation", operationName(key.first)},
                           {"scenario", s.scenarios[std::size_t(key.second)].name},
                           {"count", n}});
    failures.push_back(json::object{{"text", *r.text},
                                    {"kind", reportKindName(r.f->kind)},
                                    {"kind_detail", kindName(r.f->kind)},
                                    {"count", r.f->count},
                                    {"first_s", round3(r.f->firstS)},
                                    {"last_s", round3(r.f->lastS)},
                                    {"where", std::move(whereJson)}});
  }
  report["failures"] = std::move(failures);
  if (trail::on()) s.exhibits.fill(report);
  json::value& settings = report["settings"];
  if (!settings.is_object()) settings = json::object();
  settings.as_object()["catalogue"] = {{"homes", s.homes}, {"activities", s.activities}};
}

}  // namespace bm::report
