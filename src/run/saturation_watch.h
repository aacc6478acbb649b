#pragma once
// Watches whether the benchmarker itself is the bottleneck: every second it samples the process's CPU time
// against the cores it may run on, the whole machine's busy share, and how late a short periodic tick wakes.
// When the process used at least 90 % of its cores for 3 s or more, it says so on the console, once per
// level at most: the score may then understate the target. A full machine alone is no such warning (a
// target on the same machine may fill it); the report shows the three series.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>

namespace bm {

struct SaturationSample {
  double t = 0;            // seconds since the start, at the end of the sampled second
  double toolCpu = 0;      // the process's CPU time ÷ (wall time × its cores), 0..1
  double machineBusy = 0;  // the machine's busy share, 0..1
  double toolShare = 0;    // the process's share of the machine's busy time, 0..1
  double tickLateMs = 0;   // the latest wake-up of the tick in that second
  int cores = 1;
  int level = -1;
};

struct SaturationSettings {
  std::chrono::milliseconds period{1000};
  std::chrono::milliseconds tick{100};
  double threshold = 0.90;
  int seconds = 3;  // consecutive samples at or above the threshold
};

// Folds the samples in: the saturated intervals, the levels already warned of, the summary.
class SaturationJudge {
 public:
  explicit SaturationJudge(SaturationSettings settings = {}) : settings_(settings) {}
  // The console line this sample calls for, or "".
  std::string fold(const SaturationSample& sample);
  // {samples, intervals, machine_full_s, tool_share_when_full, threshold}
  boost::json::object toJson() const;
  const std::vector<SaturationSample>& samples() const { return samples_; }

 private:
  struct Interval {
    double startS = 0, endS = 0;
    int level = -1;
    double toolCpuSum = 0, machineBusySum = 0;
    int samples = 0;
  };
  SaturationSettings settings_;
  std::vector<SaturationSample> samples_;
  std::vector<Interval> intervals_;  // the last one may still be growing
  int run_ = 0;                      // consecutive samples at or above the threshold
  std::vector<int> warned_;          // levels already warned of
};

// Samples on a thread of its own from construction until it is destroyed.
class SaturationWatch {
 public:
  struct State;
  explicit SaturationWatch(std::chrono::steady_clock::time_point runStart, SaturationSettings settings = {});
  ~SaturationWatch();
  SaturationWatch(const SaturationWatch&) = delete;
  SaturationWatch& operator=(const SaturationWatch&) = delete;

  void setLevel(int level);
  std::vector<SaturationSample> samples() const;
  // {samples, intervals, machine_full_s, tool_share_when_full}
  boost::json::object toJson() const;

  static std::string warningLine(const SaturationSample& sample, int secondsSaturated);

 private:
  std::unique_ptr<State> s_;
  std::thread thread_;
};

}  // namespace bm
