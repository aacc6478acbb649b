/*
 * Measures how much of its own CPU allowance the process uses and judges whether that limits the
 * run. A thread wakes on a short tick, notes how late it woke, and once per period turns the
 * difference of two cumulative readings into a sample. The judge, guarded by a mutex, stores the
 * sample, opens or extends a saturated interval and may return a warning, which is printed after
 * the lock is released. The level comes in from outside through an atomic; the destructor stops
 * and joins the thread.
 */
#include "run/saturation_watch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/json/array.hpp>

#include "log/logs.h"
#include "util/cores.h"
#include "util/rounding.h"

namespace bm {
namespace {

using Clock = std::chrono::steady_clock;

struct Reading {
  Clock::time_point wall;
  double toolCpuS = 0;
  double machineBusyS = 0;
  double machineTotalS = 0;
};

// User and system time of all the process's threads together; 2 s and 500000 µs give 2.5.
double cpuSecondsOfProcess() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  auto s = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// The first line of /proc/stat: time every CPU spent in each state since boot. No file: zeros.
void readMachine(double& busyS, double& totalS) {
  busyS = totalS = 0;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return;
  unsigned long long v[8] = {};
  const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7]);
  std::fclose(f);
  // Idle time is the fourth column, so a shorter line cannot be used; later columns that a kernel
  // does not supply stay 0.
  if (n < 4) return;
  static const double hz = double(sysconf(_SC_CLK_TCK));
  const unsigned long long idle = v[3] + v[4];  // idle and waiting for I/O
  const unsigned long long busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
  busyS = double(busy) / hz;
  totalS = double(busy + idle) / hz;
}

Reading readNow() {
  Reading r;
  r.wall = Clock::now();
  r.toolCpuS = cpuSecondsOfProcess();
  readMachine(r.machineBusyS, r.machineTotalS);
  return r;
}

}  // namespace

struct SaturationWatch::State {
  SaturationSettings settings;
  Clock::time_point runStart;
  std::atomic<int> level{-1};
  mutable std::mutex mu;
  SaturationJudge judge;
  std::condition_variable stopped;  // with `mu`: the watch's owner is done with it
  bool stopping = false;

  void fold(const SaturationSample& sample) {
    std::string line;
    {
      std::lock_guard lock(mu);
      line = judge.fold(sample);
    }
    if (!line.empty()) consoleLog(line);
  }

  void loop() {
    Reading prev = readNow();
    Clock::time_point next = prev.wall;
    double lateMs = 0;
    for (;;) {
      // Counted from the last planned time, not from the wake-up, so small delays do not add up.
      next += settings.tick;
      {
        std::unique_lock lock(mu);
        if (stopped.wait_until(lock, next, [&] { return stopping; })) return;
      }
      const Clock::time_point woke = Clock::now();
      lateMs = std::max(lateMs, std::chrono::duration<double, std::milli>(woke - next).count());
      // With a 100 ms tick, waking 250 ms late moves the plan to now and the next tick to 100 ms
      // from now; the lateness is already recorded.
      if (woke - next > settings.tick) next = woke;  // fell behind: no burst of catching-up ticks
      if (woke - prev.wall < settings.period) continue;
      const Reading now = readNow();
      const double wallS = std::chrono::duration<double>(now.wall - prev.wall).count();
      SaturationSample s;
      s.cores = usableCores();
      s.t = std::chrono::duration<double>(now.wall - runStart).count();
      const double toolS = now.toolCpuS - prev.toolCpuS;
      // 3.6 CPU seconds in 1 s on 4 cores give 0.9. The clamp absorbs counters and clock being
      // read at slightly different moments.
      s.toolCpu = wallS > 0 ? std::clamp(toolS / (wallS * s.cores), 0.0, 1.0) : 0;
      const double busyS = now.machineBusyS - prev.machineBusyS;
      const double totalS = now.machineTotalS - prev.machineTotalS;
      // Without /proc/stat both differences are 0, and so are this share and the next.
      s.machineBusy = totalS > 0 ? std::clamp(busyS / totalS, 0.0, 1.0) : 0;
      s.toolShare = busyS > 0 ? std::clamp(toolS / busyS, 0.0, 1.0) : 0;
      s.tickLateMs = lateMs;
      s.level = level.load(std::memory_order_relaxed);
      fold(s);
      prev = now;
      lateMs = 0;
    }
  }
};

SaturationWatch::SaturationWatch(Clock::time_point runStart, SaturationSettings settings)
    : s_(std::make_unique<State>()) {
  s_->settings = settings;
  s_->judge = SaturationJudge(settings);
  s_->runStart = runStart;
  // Started last: the loop reads settings and runStart without a lock, so they must be set before
  // it begins.
  thread_ = std::thread([state = s_.get()] { state->loop(); });
}

SaturationWatch::~SaturationWatch() {
  {
    std::lock_guard lock(s_->mu);
    // Set under the mutex, so the loop cannot miss the notification between testing the flag and
    // going to sleep. The join must end before s_ is freed, since the thread holds a bare pointer
    // to it.
    s_->stopping = true;
  }
  s_->stopped.notify_all();
  thread_.join();
}

void SaturationWatch::setLevel(int level) { s_->level.store(level, std::memory_order_relaxed); }

std::vector<SaturationSample> SaturationWatch::samples() const {
  std::lock_guard lock(s_->mu);
  return s_->judge.samples();
}

boost::json::object SaturationWatch::toJson() const {
  std::lock_guard lock(s_->mu);
  return s_->judge.toJson();
}

std::string SaturationWatch::warningLine(const SaturationSample& s, int secondsSaturated) {
  char line[320];
  const std::string where = s.level >= 0 ? "at level " + std::to_string(s.level) : std::string("before the load run");
  std::snprintf(line, sizeof line,
                "the benchmarker itself is the bottleneck %s: it used %.0f %% of its %d core%s for %d s (machine "
                "%.0f %% busy, tick up to %.1f ms late); the score may understate the target",
                where.c_str(), s.toolCpu * 100, s.cores, s.cores == 1 ? "" : "s", secondsSaturated,
                s.machineBusy * 100, s.tickLateMs);
  return line;
}

std::string SaturationJudge::fold(const SaturationSample& sample) {
  samples_.push_back(sample);
  // One sample below the threshold ends the run; an interval already opened keeps its last end.
  if (sample.toolCpu < settings_.threshold) {
    run_ = 0;
    return {};
  }
  ++run_;
  if (run_ < settings_.seconds) return {};
  if (run_ == settings_.seconds) {
    // The interval starts where the first saturated second of the run began.
    const auto first = samples_.end() - settings_.seconds;
    // With the default settings, saturated samples at 5, 6 and 7 s open an interval from 4 to 7 s
    // that already holds all three.
    const double periodS = std::chrono::duration<double>(settings_.period).count();
    Interval in{first->t - periodS, sample.t, sample.level};
    for (auto it = first; it != samples_.end(); ++it) {
      in.toolCpuSum += it->toolCpu;
      in.machineBusySum += it->machineBusy;
      ++in.samples;
    }
    intervals_.push_back(in);
  } else {
    // The sample that brought the run to the required length pushed this interval, so back()
    // belongs to the current run. It keeps its opening level even when the level changes
    // meanwhile.
    Interval& in = intervals_.back();
    in.endS = sample.t;
    in.toolCpuSum += sample.toolCpu;
    in.machineBusySum += sample.machineBusy;
    ++in.samples;
  }
  // A new level reached within one run warns again, with the length of the whole run so far.
  if (std::find(warned_.begin(), warned_.end(), sample.level) != warned_.end()) return {};
  warned_.push_back(sample.level);
  return SaturationWatch::warningLine(sample, run_);
}

boost::json::object SaturationJudge::toJson() const {
  namespace json = boost::json;
  json::array samples;
  int fullS = 0;
  double toolWhenFull = 0, busyWhenFull = 0;
  for (const SaturationSample& s : samples_) {
    samples.push_back({{"t", roundTo3Decimals(s.t)},
                       {"tool_cpu", roundTo3Decimals(s.toolCpu)},
                       {"machine_busy", roundTo3Decimals(s.machineBusy)},
                       {"tool_share", roundTo3Decimals(s.toolShare)},
                       {"tick_late_ms", roundTo3Decimals(s.tickLateMs)},
                       {"cores", s.cores},
                       {"level", s.level}});
    // The tool's share is weighted by how busy the machine was: busy 1.0 and 0.9 with tool shares
    // 0.5 and 0.2 give (0.5 + 0.18) / 1.9, about 0.358.
    if (s.machineBusy >= settings_.threshold) {
      ++fullS;
      toolWhenFull += s.toolShare * s.machineBusy;
      busyWhenFull += s.machineBusy;
    }
  }
  json::array intervals;
  for (const Interval& in : intervals_)
    intervals.push_back({{"start_s", roundTo3Decimals(in.startS)},
                         {"end_s", roundTo3Decimals(in.endS)},
                         {"level", in.level},
                         {"tool_cpu", roundTo3Decimals(in.toolCpuSum / in.samples)},
                         {"machine_busy", roundTo3Decimals(in.machineBusySum / in.samples)}});
  return {{"samples", std::move(samples)},
          {"intervals", std::move(intervals)},
          {"machine_full_s", fullS},
          {"tool_share_when_full", busyWhenFull > 0 ? roundTo3Decimals(toolWhenFull / busyWhenFull) : 0.0},
          {"threshold", settings_.threshold}};
}

}  // namespace bm
