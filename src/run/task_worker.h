#pragma once
// A worker pool that runs a task once per index with a bounded, resizable number of calls at once, and gives
// up waiting at the run's deadline.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "run/run_context.h"

namespace bm {

class TaskWorker {
 public:
  using Task = std::function<void(const std::shared_ptr<RunContext>&, int)>;

  TaskWorker(Task task, int loopCount);

  // 0 or less: no limit. Applies to a processing already under way as well.
  void setPoolSize(int size);
  int poolSize() const;
  void setLoopCount(int count);

  // Starts the task for 0 .. loopCount-1 in that order, never more than poolSize at once, none after the
  // context has ended; returns when all started calls finished or the context ended. A loop count of 0 or
  // less calls the task with index -1 until the context ends.
  void process(const std::shared_ptr<RunContext>& ctx);

 private:
  // Shared with every call, so calls that outlive process() (or the pool) never touch freed state.
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    int running = 0;
    int poolSize = 0;
  };

  Task task_;
  int loopCount_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace bm
