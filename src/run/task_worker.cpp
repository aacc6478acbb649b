#include "run/task_worker.h"

#include <system_error>
#include <thread>

namespace bm {

TaskWorker::TaskWorker(Task task, int loopCount)
    : loopCount_(loopCount), state_(std::make_shared<State>(std::move(task))) {}

TaskWorker::~TaskWorker() {
  {
    std::lock_guard lock(state_->mu);
    state_->closing = true;
  }
  state_->handed.notify_all();
}

void TaskWorker::setPoolSize(int size) {
  {
    std::lock_guard lock(state_->mu);
    state_->poolSize = size;
  }
  state_->changed.notify_all();
}

int TaskWorker::poolSize() const {
  std::lock_guard lock(state_->mu);
  return state_->poolSize;
}

void TaskWorker::setLoopCount(int count) { loopCount_ = count; }

// Runs the front call with the lock released. A call whose context ended while it was queued is dropped: no
// call starts after the context has ended.
void TaskWorker::runFront(State& s, std::unique_lock<std::mutex>& lock) {
  Call call = std::move(s.queue.front());
  s.queue.pop_front();
  lock.unlock();
  if (!call.ctx->ended()) s.task(call.ctx, call.index);
  call.ctx.reset();
  lock.lock();
  --*call.batchRunning;
  --s.running;
  s.changed.notify_all();
}

void TaskWorker::serve(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock lock(s.mu);
  for (;;) {
    s.handed.wait(lock, [&] { return s.closing || !s.queue.empty(); });
    if (s.queue.empty()) break;
    runFront(s, lock);
  }
  --s.threads;
}

void TaskWorker::addThreadIfShort(std::unique_lock<std::mutex>& lock) {
  State& s = *state_;
  if (s.threads >= s.running) return;
  try {
    std::thread([state = state_] { serve(state); }).detach();
    ++s.threads;
  } catch (const std::system_error&) {
    // Out of threads: a busy thread takes the call when it is free; with none at all, it runs here.
    if (s.threads == 0) runFront(s, lock);
  }
}

void TaskWorker::process(const std::shared_ptr<RunContext>& ctx) {
  if (ctx->ended()) return;
  State& s = *state_;
  const bool endless = loopCount_ <= 0;
  auto batchRunning = std::make_shared<int>(0);
  std::unique_lock lock(s.mu);
  for (int i = 0; endless || i < loopCount_; ++i) {
    // A deadline wait rather than a plain wait: the context ends without notifying anyone.
    const bool free = s.changed.wait_until(lock, ctx->deadline(), [&] {
      return ctx->ended() || s.poolSize <= 0 || s.running < s.poolSize;
    });
    if (!free || ctx->ended()) return;
    ++s.running;
    ++*batchRunning;
    s.queue.push_back({ctx, endless ? -1 : i, batchRunning});
    s.handed.notify_one();
    addThreadIfShort(lock);
  }
  s.changed.wait_until(lock, ctx->deadline(), [&] { return *batchRunning == 0 || ctx->ended(); });
}

}  // namespace bm
