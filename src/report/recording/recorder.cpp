/*
 * Tallies exchanges, visits, levels and failure texts while the run goes on. A VisitRecord takes a
 * trail from the pool when it is made and gives it back when it is destroyed; in between,
 * exchangeEnded books each exchange and leaves its operation in the record, visitEnded stamps the
 * end time and may offer an exhibit, and visitCounted books the outcome. The order matters, since
 * visitCounted reads what the other two left in the record. Counters are relaxed atomics; failure
 * texts, level marks and events share one mutex, and the pool of trails has another.
 */
#include "report/recording/recorder.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "report/recording/operations.h"
#include "report/recording/recorder_state.h"
#include "util/clock.h"

namespace bm::report {

std::size_t levelRowOf(int level) {
  // A negative level lands in row 0 like level 0, so users of the row must test the level itself
  // first, as exchangeEnded and visitCounted do.
  if (level < int(kOwnLevelRows)) return std::size_t(std::max(level, 0));
  // Width 2^b holds the levels from kOwnLevelRows + kWindowsPerWidth * (2^b - 2) on, kWindowsPerWidth windows.
  const std::uint64_t k = std::uint64_t(level) - kOwnLevelRows;
  // The narrower widths cover 8 * (2^b - 2) levels, so k / 8 + 2 reaches 2^b just where width 2^b
  // starts, and its top bit gives b. Level 50: k = 18, 18 / 8 + 2 = 4, b = 2, into = 18 - 16 = 2,
  // row = 32 + 8 + (2 >> 2) = 40, the window of levels 48 to 51.
  const int b = std::bit_width(k / kWindowsPerWidth + 2) - 1;
  const std::uint64_t into = k - kWindowsPerWidth * ((std::uint64_t(1) << b) - 2);
  return std::min<std::uint64_t>(kOwnLevelRows + kWindowsPerWidth * std::uint64_t(b - 1) + (into >> b),
                                 kLevelRows - 1);
}

int firstLevelOfRow(std::size_t row) {
  if (row < kOwnLevelRows) return int(row);
  // Inverse of levelRowOf: row 40 gives b = 2 and i = 0, so 32 + 8 * 2 + 0 = 48, and row 41 starts
  // one width later at 52. The two must change together.
  const std::size_t b = (row - kOwnLevelRows) / kWindowsPerWidth + 1, i = (row - kOwnLevelRows) % kWindowsPerWidth;
  return int(kOwnLevelRows + kWindowsPerWidth * ((std::size_t(1) << b) - 2) + (i << b));
}

VisitRecord::VisitRecord(Recorder* recorder, int level, int scenarioNum, const Data* item)
    : trace::Visit(recorder, recorder ? recorder->takeTrail() : nullptr),
      recorder_(recorder),
      level_(level),
      levelRow_(levelRowOf(level)),
      scenarioNum_(scenarioNum),
      item_(item) {
  if (!recorder) return;
  // Any negative number, be it no scenario or the compatibility check, shares the last slot.
  scenarioSlot_ = scenarioNum >= 0 ? recorder->state().scenarioSlotOf(scenarioNum) : kScenarioSlots - 1;
  startNs_ = nowNs();
}

VisitRecord::~VisitRecord() {
  if (recorder_) recorder_->giveTrail(releaseTrail());
}

Recorder::Recorder(std::span<const ScenarioName> scenarios, bool exhibits) : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.exhibitsOn = exhibits;
  // Zeroed memory is a valid empty histogram. Either pointer may be null when the allocation
  // fails, so users test it and leave out that part of the report.
  s.perSecondGroup = static_cast<NarrowCounts*>(std::calloc(kSeconds * trace::kGroups, sizeof(NarrowCounts)));
  s.perLevelOperation = static_cast<WideCounts*>(std::calloc(kLevelRows * trace::kOperations, sizeof(WideCounts)));
  for (const ScenarioName& row : scenarios) {
    // Stops one short of the table, because the last slot is kept for visits outside any scenario:
    // at most 15 names are taken.
    if (s.scenarioCount + 1 >= kScenarioSlots) break;
    s.scenarios[s.scenarioCount].num = row.num;
    s.scenarios[s.scenarioCount].name = row.name;
    ++s.scenarioCount;
  }
}

Recorder::~Recorder() = default;

std::int64_t Recorder::startNs() const { return s_->startNs; }
double Recorder::secondsSinceStart() const { return double(nowNs() - s_->startNs) / 1e9; }

trace::Trail* Recorder::takeTrail() {
  if (!s_->exhibitsOn) return nullptr;
  std::unique_ptr<trace::Trail> trail;
  {
    std::lock_guard lock(s_->trailsMu);
    if (!s_->trails.empty()) {
      trail = std::move(s_->trails.back());
      s_->trails.pop_back();
    }
  }
  // Allocated outside the lock, and only when the pool is empty. Trails are cleared here, on the
  // way out, so giveTrail may store them with their old contents.
  if (!trail) trail = std::make_unique<trace::Trail>();
  trail->clear();
  return trail.release();
}

void Recorder::giveTrail(trace::Trail* trail) {
  if (!trail) return;
  // Ownership is taken before anything that can throw, so the trail is freed if the push fails.
  std::unique_ptr<trace::Trail> owned(trail);
  std::lock_guard lock(s_->trailsMu);
  s_->trails.push_back(std::move(owned));
}

void Recorder::exchangeEnded(trace::Visit& visit, const trace::ExchangeNote& note,
                             std::optional<FailureKind> failure) {
  // Only a VisitRecord is made with this recorder as its sink.
  VisitRecord& v = static_cast<VisitRecord&>(visit);
  State& s = *s_;
  const trace::Operation op =
      note.operation == trace::Operation::Unnamed ? operationOfPath(note.method, note.path) : note.operation;
  const auto index = static_cast<std::size_t>(op);
  OperationSlot& o = s.operations[index];
  o.count.fetch_add(1, kRelaxed);
  if (failure) o.failures[static_cast<std::size_t>(*failure)].fetch_add(1, kRelaxed);
  if (note.cacheHit) o.cacheHits.fetch_add(1, kRelaxed);
  if (note.revalidated) o.revalidated.fetch_add(1, kRelaxed);
  if (note.bytesRaw) o.bytesRaw.fetch_add(note.bytesRaw, kRelaxed);
  if (note.bytesDecoded) o.bytesDecoded.fetch_add(note.bytesDecoded, kRelaxed);
  o.byScenario[v.scenarioSlot_].fetch_add(1, kRelaxed);
  // Slot 0 is for exchanges with no status (0 / 100 = 0); 404 goes to slot 4, and anything from
  // 600 up is clamped into slot 5.
  o.statusClasses[std::size_t(std::clamp(note.status / 100, 0, 5))].fetch_add(1, kRelaxed);
  // An exchange that never got a first byte is left out here but still counts in lastByte, so the
  // two histograms may have different totals.
  if (note.firstByteNs) o.firstByte.record(note.firstByteNs - note.startNs);
  const std::int64_t lastByte = note.lastByteNs - note.startNs;
  o.lastByte.record(lastByte);

  // Kept for visitCounted, which blames a failed visit on one of these operations.
  v.lastOperation_ = op;
  if (failure) v.lastFailedOperation_ = op;
  if (v.level_ >= 0) {
    LevelSlot& l = s.levelSlot(v.levelRow_);
    l.exchange.record(lastByte);
    if (note.bytesRaw) l.bytesRaw.fetch_add(note.bytesRaw, kRelaxed);
    // One row of kOperations histograms per level row; byLevel and byPoolAndGroup read with the
    // same index.
    if (s.perLevelOperation) s.perLevelOperation[v.levelRow_ * trace::kOperations + index].record(lastByte);
  }
  // Placed by the second in which its last byte came. Later than kSeconds it is missing from the
  // timeline but still in the totals above.
  const std::size_t second = s.secondOf(note.lastByteNs);
  if (second < kSeconds) {
    if (note.status != 0) s.seconds[second].answers.fetch_add(1, kRelaxed);
    if (failure) s.seconds[second].exchangeFailures.fetch_add(1, kRelaxed);
    if (note.bytesRaw) s.seconds[second].bytesRaw.fetch_add(note.bytesRaw, kRelaxed);
    if (s.perSecondGroup)
      s.perSecondGroup[second * trace::kGroups + std::size_t(trace::routeOf(op).group)].record(lastByte);
  }
}

void Recorder::visitEnded(VisitRecord& visit, const Failure& counted) {
  visit.endNs_ = nowNs();
  if (visit.level_ >= 0) {
    // Raises the shared maximum: a failed exchange reloads `seen`, and the loop ends once another
    // thread has stored a later end. beginLevel derives the idle time from it.
    std::int64_t seen = s_->lastLevelVisitEndNs.load(std::memory_order_relaxed);
    while (seen < visit.endNs_ &&
           !s_->lastLevelVisitEndNs.compare_exchange_weak(seen, visit.endNs_, std::memory_order_relaxed)) {
    }
  }
  // There is no trail when exhibits are off, and no failure when the visit passed or its outcome
  // is dropped.
  if (!counted || !visit.trail()) return;
  const VisitFacts facts{s_->scenarios[visit.scenarioSlot_].name, visit.level_, visit.startNs_, visit.endNs_,
                         s_->startNs, visit.item_};
  s_->exhibits.offer(facts, *visit.trail(), counted.fail());
}

void Recorder::checkFailed(VisitRecord& check, const Fail& fatal) {
  if (!check.trail()) return;
  const VisitFacts facts{"compatibility", -1, check.startNs_, nowNs(), s_->startNs, check.item_};
  s_->exhibits.offer(facts, *check.trail(), fatal);
}

void Recorder::visitCounted(VisitRecord& visit, bool pass, bool bot, const Failure& failure) {
  State& s = *s_;
  const std::int64_t now = nowNs();
  // Falls back to the present when visitEnded was not called. A start of 0 means the visit has no
  // duration to record.
  const std::int64_t end = visit.endNs_ ? visit.endNs_ : now;
  const std::int64_t duration = visit.startNs_ ? end - visit.startNs_ : 0;
  ScenarioSlot& sc = s.scenarios[visit.scenarioSlot_];
  // A bot visit takes its share of the run's time like any other, though the record does not count it.
  if (visit.startNs_) sc.duration.record(duration);
  if (bot) {
    sc.botVisits.fetch_add(1, kRelaxed);
    return;
  }
  sc.visits.fetch_add(1, kRelaxed);
  if (!pass) sc.failures.fetch_add(1, kRelaxed);
  if (visit.level_ >= 0) {
    LevelSlot& l = s.levelSlot(visit.levelRow_);
    l.visits.fetch_add(1, kRelaxed);
    if (!pass) l.failures.fetch_add(1, kRelaxed);
    if (visit.startNs_) l.duration.record(duration);
  }
  // Visits go to the second in which they are counted, not the one in which they ended.
  const std::size_t second = s.secondOf(now);
  if (second < kSeconds) {
    s.seconds[second].visits.fetch_add(1, kRelaxed);
    if (!pass) s.seconds[second].failures.fetch_add(1, kRelaxed);
  }
  // Passing visits leave before the mutex, so only failures pay for the lock and the map.
  if (pass) return;
  const double t = double(now - s.startNs) / 1e9;
  // The last failed exchange is the likelier cause; without one, as when a check on good answers
  // fails, the last exchange is named. A visit with no exchange gets -1, which the report writes
  // as "none".
  const trace::Operation last =
      visit.lastFailedOperation_ != trace::Operation::Unnamed ? visit.lastFailedOperation_ : visit.lastOperation_;
  const int op = last == trace::Operation::Unnamed ? -1 : int(last);
  const std::string& text = *failure;
  std::lock_guard lock(s.mu);
  auto it = s.failures.find(text);
  // The first visit with a text fixes its kind and first time. It starts at count 0 because the
  // increment below serves new and known texts alike.
  if (it == s.failures.end()) it = s.failures.emplace(text, FailureText{failure.kind(), 0, t, t, {}}).first;
  ++it->second.count;
  it->second.lastS = t;
  ++it->second.where[{op, int(visit.scenarioSlot_)}];
}

void Recorder::levelBegun(int level, int poolSize) { s_->beginLevel(level, poolSize, secondsSinceStart()); }

void Recorder::State::beginLevel(int level, int poolSize, double t) {
  const std::size_t row = levelRowOf(level);
  levelSlot(row);  // made now rather than by the level's first visit
  // A level begins once every visit of the one before has ended.
  const std::int64_t lastEnd = lastLevelVisitEndNs.load(std::memory_order_relaxed);
  // If the last visit ended at 12.0 s and this level begins at 12.4 s, the load run stood idle for
  // 0.4 s. Zero for the first level, which has no earlier visit.
  const double idle = lastEnd > 0 ? std::max(0.0, t - double(lastEnd - startNs) / 1e9) : 0.0;
  std::lock_guard lock(mu);
  // When two levels begin within one second the later one stays, so the timeline shows the level
  // under way at the second's end.
  if (t >= 0 && t < double(kSeconds)) secondLevels[std::size_t(t)] = {level, poolSize};
  // Levels come in order; one that falls in the last mark's row (or before it) joins that row.
  if (!levelMarks.empty() && row <= levelRowOf(levelMarks.back().level)) {
    // Level 48 opens the mark of row 40 and levels 49 to 51 only extend it; their idle times add
    // up, while start and pool size remain those of level 48.
    levelMarks.back().lastLevel = std::max(levelMarks.back().lastLevel, level);
    levelMarks.back().idleBeforeS += idle;
    return;
  }
  levelMarks.push_back({level, poolSize, t});
  levelMarks.back().idleBeforeS = idle;
}

void Recorder::event(std::string_view kind, std::string_view label) {
  const double t = secondsSinceStart();
  std::lock_guard lock(s_->mu);
  s_->events.push_back({t, std::string(kind), std::string(label)});
}

void Recorder::catalogueRows(std::size_t homesAdded, std::size_t activities) {
  std::lock_guard lock(s_->mu);
  // Homes add up over calls, whereas activities are a total that replaces the last one; 0 leaves
  // it as it was.
  s_->homes += homesAdded;
  if (activities) s_->activities = activities;
}

// Several kinds share one word, so whoever uses the words as keys must add up the counts, as
// fillOperations does.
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
