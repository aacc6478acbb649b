#pragma once
// A worker pool that runs a task once per index with a bounded, resizable number of calls at once, and gives
// up waiting at the run's deadline. Calls run as fibers on a few loop threads (at most one per usable core,
// made only when the loops there are busy), so a call
// that waits for an answer holds no thread; the threads live as long as the pool, serve every processing and
// are joined when it closes. A call must wait only through the fiber loop (sockets, fiber::sleepUntil) or
// briefly: whatever blocks its thread holds back the other calls on it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fiber/loop.h"
#include "run/run_context.h"

namespace bm {

// Where a new fiber goes, given each loop's busy share (Loop::busyShare) in the order the loops were made:
// the first loop under 80 % busy; else a new loop when one may be added; else the least busy. `loop` is an
// index into the shares, -1 when there is no loop to take it.
struct LoopChoice {
  int loop = -1;
  bool addLoop = false;
  bool operator==(const LoopChoice&) const = default;
};
LoopChoice chooseLoop(const std::vector<double>& busyShares, bool mayAddLoop);

class TaskWorker {
 public:
  // Called from several threads at once, and possibly after process() returned (a late call).
  using Task = std::function<void(const std::shared_ptr<RunContext>&, int)>;

  TaskWorker(Task task, int callCount);
  // Closes the pool.
  ~TaskWorker();
  TaskWorker(const TaskWorker&) = delete;
  TaskWorker& operator=(const TaskWorker&) = delete;

  // 0 or less: no limit. Applies to a processing already under way as well.
  void setPoolSize(int size);
  int poolSize() const;
  void setCallCount(int count);

  // Starts the task for 0 .. callCount-1 in that order, never more than poolSize at once, none after the
  // context has ended; returns when all calls it started finished or the context ended. A call count of 0 or
  // less calls the task with index -1 until the context ends.
  void process(const std::shared_ptr<RunContext>& ctx);

  // Starts no more calls and waits for every thread to end: idle ones at once, one running late calls after
  // them. Whoever owns the pool makes late calls end soon (the load run shuts its transport down first).
  void close();

 private:
  // One processing: what is left to start and what is still running of it.
  struct Batch {
    std::shared_ptr<RunContext> ctx;
    int next = 0;
    int count = 0;  // 0 or less: endless
    int running = 0;  // calls of this processing not yet finished; a late call of an earlier one is not counted
    bool exhausted() const { return count > 0 && next >= count; }
    bool finished() const { return exhausted() && running == 0; }
  };
  struct Call {
    std::shared_ptr<Batch> batch;
    int index;
  };
  // Shared with every thread, so calls that outlive process() never touch freed state.
  struct State {
    State(Task t, std::size_t maxLoops) : task(std::move(t)), loopLimit(maxLoops) {}
    const Task task;
    std::mutex mu;
    std::condition_variable finished;  // the current processing has nothing left to start or wait for
    std::deque<Call> queue;            // admitted, not yet taken by a fiber
    std::shared_ptr<Batch> current;    // the processing that free slots go to
    int running = 0;                   // admitted calls of any processing: queued or under way
    int poolSize = 0;
    bool closing = false;
    // Asked of the system once: the question is a system call, and placing is on every visit's path.
    const std::size_t loopLimit;
    std::vector<std::unique_ptr<fiber::Loop>> loops;  // made as calls need them, up to one per usable core (8 at most)
    std::vector<std::thread> started;                 // each loop's thread, joined by close(); none after it
  };

  // A fiber that takes queued calls until none is left.
  static void serve(const std::shared_ptr<State>& state);
  static void runFront(State& s, std::unique_lock<std::mutex>& lock);
  // Called with the lock held: queues calls of the current processing while slots are free, none once closing.
  // A thread that finishes a call admits the next one itself, so a steady run hands calls over without waking
  // anyone.
  static int admit(State& s);
  // Admits what fits and starts a fiber for each call admitted beyond the `kept` that the caller takes itself.
  static void handOut(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock, int kept = 0);
  // Where a new fiber goes: the first loop whose thread ran less than 80 % of the last span, else a new one
  // while there are fewer than cores and the pool is not closing, else the least busy (nullptr: no loop yet).
  // Visits share a loop until it is nearly full: one wake-up then serves every answer that came meanwhile, and
  // one decoding at a time keeps one parser's room in use; visits spread over idle loops woke each loop for
  // each answer and used more memory for no gain (a run needs a fifth of a core).
  struct Placement {
    fiber::Loop* loop = nullptr;
    bool addLoop = false;
  };
  // Called with the lock held; decides only, so that a fiber can ask whether to stay on its loop.
  static Placement place(const State& s);
  // Called with the lock held: the placed loop, made first when the placement says so; nullptr when there is
  // none and none could be made.
  static fiber::Loop* loopForNext(State& s);

  int callCount_;
  std::shared_ptr<State> state_;
};

}  // namespace bm
