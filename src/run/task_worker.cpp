#include "run/task_worker.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "util/cores.h"

namespace bm {
namespace {

std::size_t loopLimit() { return static_cast<std::size_t>(std::clamp(usableCores(), 1, 8)); }

}  // namespace

LoopChoice chooseLoop(const std::vector<double>& busyShares, bool mayAddLoop) {
  constexpr double kBusy = 0.8;
  LoopChoice c;
  double least = 2;
  for (std::size_t i = 0; i < busyShares.size(); ++i) {
    if (busyShares[i] < kBusy) return {static_cast<int>(i), false};
    if (busyShares[i] < least) least = busyShares[i], c.loop = static_cast<int>(i);
  }
  c.addLoop = mayAddLoop;
  return c;
}

TaskWorker::TaskWorker(Task task, int callCount)
    : callCount_(callCount), state_(std::make_shared<State>(std::move(task), loopLimit())) {}

TaskWorker::~TaskWorker() { close(); }

void TaskWorker::close() {
  std::vector<std::thread> started;
  {
    std::lock_guard lock(state_->mu);
    state_->closing = true;
    // Admitted but not taken: never started.
    for (const Call& call : state_->queue) --call.batch->running, --state_->running;
    state_->queue.clear();
    started.swap(state_->started);
    for (auto& loop : state_->loops) loop->stop();
  }
  for (std::thread& t : started) t.join();
}

void TaskWorker::setPoolSize(int size) {
  std::unique_lock lock(state_->mu);
  state_->poolSize = size;
  handOut(state_, lock);
}

int TaskWorker::poolSize() const {
  std::lock_guard lock(state_->mu);
  return state_->poolSize;
}

void TaskWorker::setCallCount(int count) { callCount_ = count; }

int TaskWorker::admit(State& s) {
  Batch* b = s.current.get();
  if (!b || s.closing) return 0;
  int added = 0;
  while (!b->exhausted() && (s.poolSize <= 0 || s.running < s.poolSize) && !b->ctx->ended()) {
    s.queue.push_back({s.current, b->count > 0 ? b->next++ : -1});
    ++b->running;
    ++s.running;
    ++added;
    // An endless processing without a limit would queue calls without end: one per admission instead.
    if (s.poolSize <= 0 && b->count <= 0) break;
  }
  return added;
}

TaskWorker::Placement TaskWorker::place(const State& s) {
  std::vector<double> shares;
  shares.reserve(s.loops.size());
  for (const auto& loop : s.loops) shares.push_back(loop->busyShare());
  // A loop made once close() has taken the threads to join would never be joined.
  const LoopChoice c = chooseLoop(shares, !s.closing && s.loops.size() < s.loopLimit);
  return {c.loop < 0 ? nullptr : s.loops[static_cast<std::size_t>(c.loop)].get(), c.addLoop};
}

fiber::Loop* TaskWorker::loopForNext(State& s) {
  const Placement p = place(s);
  if (!p.addLoop) return p.loop;
  try {
    auto loop = std::make_unique<fiber::Loop>();
    s.started.emplace_back([l = loop.get()] { l->run(); });
    s.loops.push_back(std::move(loop));
    return s.loops.back().get();
  } catch (const std::exception&) {
    // Out of threads or descriptors: the loops there are take the call.
    return p.loop;
  }
}

void TaskWorker::handOut(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock, int kept) {
  State& s = *state;
  const int added = admit(s);
  for (int i = kept; i < added && !s.closing; ++i) {
    if (fiber::Loop* loop = loopForNext(s)) {
      loop->post([state] { serve(state); });
      continue;
    }
    // No loop at all: the call runs here, its waits blocking this thread.
    if (!s.queue.empty()) runFront(s, lock);
    admit(s);
  }
}

// Runs the front call with the lock released. A call whose context ended while it was queued is dropped: no
// call starts after the context has ended.
void TaskWorker::runFront(State& s, std::unique_lock<std::mutex>& lock) {
  Call call = std::move(s.queue.front());
  s.queue.pop_front();
  lock.unlock();
  if (!call.batch->ctx->ended()) s.task(call.batch->ctx, call.index);
  lock.lock();
  --call.batch->running;
  --s.running;
  if (call.batch->finished()) s.finished.notify_all();
}

void TaskWorker::serve(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock lock(s.mu);
  // Another fiber may have taken the call this one was started for: then there is nothing to do.
  while (!s.queue.empty()) {
    runFront(s, lock);
    // The slot just freed goes to the next call, which this fiber takes on its next turn without starting
    // another, unless its loop is busy and another is not; any more admitted at once get fibers of their own.
    const Placement next = place(s);
    const bool stay = !next.addLoop && next.loop == fiber::currentLoop();
    handOut(state, lock, stay ? 1 : 0);
    if (!stay) break;
  }
}

void TaskWorker::process(const std::shared_ptr<RunContext>& ctx) {
  if (ctx->ended()) return;
  State& s = *state_;
  auto batch = std::make_shared<Batch>();
  batch->ctx = ctx;
  batch->count = callCount_;
  std::unique_lock lock(s.mu);
  s.current = batch;
  handOut(state_, lock);
  // A deadline wait rather than a plain wait: the context ends without notifying anyone.
  s.finished.wait_until(lock, ctx->deadline(), [&] { return batch->finished() || ctx->ended(); });
  s.current.reset();
}

}  // namespace bm
