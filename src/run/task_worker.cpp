#include "run/task_worker.h"

#include <thread>

namespace bm {

TaskWorker::TaskWorker(Task task, int loopCount) : task_(std::move(task)), loopCount_(loopCount) {}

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

void TaskWorker::process(const std::shared_ptr<RunContext>& ctx) {
  if (ctx->ended()) return;
  auto state = state_;
  const bool endless = loopCount_ <= 0;
  std::unique_lock lock(state->mu);
  for (int i = 0; endless || i < loopCount_; ++i) {
    // A deadline wait rather than a plain wait: the context ends without notifying anyone.
    const bool free = state->changed.wait_until(lock, ctx->deadline(), [&] {
      return ctx->ended() || state->poolSize <= 0 || state->running < state->poolSize;
    });
    if (!free || ctx->ended()) return;
    ++state->running;
    const int index = endless ? -1 : i;
    std::thread([state, task = task_, ctx, index] {
      task(ctx, index);
      {
        std::lock_guard done(state->mu);
        --state->running;
      }
      state->changed.notify_all();
    }).detach();
  }
  state->changed.wait_until(lock, ctx->deadline(), [&] { return state->running == 0 || ctx->ended(); });
}

}  // namespace bm
