#include "run/task_worker.h"

#include <system_error>
#include <thread>

namespace bm {

TaskWorker::TaskWorker(Task task, int loopCount)
    : loopCount_(loopCount), state_(std::make_shared<State>(std::move(task))) {}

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
  }
  state_->handed.notify_all();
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

void TaskWorker::setLoopCount(int count) { loopCount_ = count; }

int TaskWorker::admit(State& s) {
  Batch* b = s.current.get();
  if (!b) return 0;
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

void TaskWorker::handOut(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock, int kept) {
  const int added = admit(*state);
  for (int i = kept; i < added; ++i) state->handed.notify_one();
  addThreadsIfShort(state, lock);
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
  for (;;) {
    s.handed.wait(lock, [&] { return s.closing || !s.queue.empty(); });
    if (s.queue.empty()) break;
    runFront(s, lock);
    // The slot just freed goes to the next call, which this thread takes on its next turn without waking
    // anyone; any more admitted at once are handed on.
    handOut(state, lock, 1);
  }
  --s.threads;
}

void TaskWorker::addThreadsIfShort(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock) {
  State& s = *state;
  while (!s.closing && s.threads < s.running) {
    try {
      s.started.emplace_back([state] { serve(state); });
      ++s.threads;
    } catch (const std::system_error&) {
      // Out of threads: a busy thread takes the call when it is free; with none at all, it runs here.
      if (s.threads > 0 || s.queue.empty()) return;
      runFront(s, lock);
      admit(s);
    }
  }
}

void TaskWorker::process(const std::shared_ptr<RunContext>& ctx) {
  if (ctx->ended()) return;
  State& s = *state_;
  auto batch = std::make_shared<Batch>();
  batch->ctx = ctx;
  batch->count = loopCount_;
  std::unique_lock lock(s.mu);
  s.current = batch;
  handOut(state_, lock);
  // A deadline wait rather than a plain wait: the context ends without notifying anyone.
  s.finished.wait_until(lock, ctx->deadline(), [&] { return batch->finished() || ctx->ended(); });
  s.current.reset();
}

}  // namespace bm
