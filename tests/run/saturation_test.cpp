// The saturation watch provoked: a child process confined to one core keeps that core busy (as a benchmarker
// that cannot keep up would), and the watch must say so once per level; an idle one must not.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "run/saturation_watch.h"
#include "support/child_process.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

std::size_t countOf(const std::string& out, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
  return n;
}

const std::string kWarning = "the benchmarker itself is the bottleneck at level ";

TEST(SaturationJudge, WarnsAfterThreeSaturatedSecondsOncePerLevel) {
  const struct {
    const char* name;
    std::vector<std::pair<double, int>> toolCpuAndLevel;  // one sample a second
    std::vector<std::size_t> warnedAt;                     // samples that write a line
    std::size_t intervals;
  } cases[] = {
      {"two saturated seconds are not enough", {{.95, 1}, {.95, 1}, {.5, 1}, {.95, 1}, {.95, 1}}, {}, 0},
      {"the third saturated second warns, later ones do not",
       {{.95, 1}, {.95, 1}, {.95, 1}, {.95, 1}, {.95, 1}}, {2}, 1},
      {"the threshold itself counts", {{.90, 0}, {.90, 0}, {.90, 0}}, {2}, 1},
      {"a run across two levels warns once for each", {{.95, 1}, {.95, 1}, {.95, 1}, {.95, 2}, {.95, 2}}, {2, 3}, 1},
      {"a level saturated twice warns once",
       {{.95, 1}, {.95, 1}, {.95, 1}, {.2, 1}, {.95, 1}, {.95, 1}, {.95, 1}}, {2}, 2},
      {"before the load run counts as its own level", {{.99, -1}, {.99, -1}, {.99, -1}, {.99, 0}}, {2, 3}, 1},
  };
  for (const auto& c : cases) {
    SaturationJudge judge;
    std::vector<std::size_t> warned;
    for (std::size_t i = 0; i < c.toolCpuAndLevel.size(); ++i) {
      SaturationSample s;
      s.t = double(i + 1);
      s.toolCpu = c.toolCpuAndLevel[i].first;
      s.level = c.toolCpuAndLevel[i].second;
      s.machineBusy = 1;
      s.cores = 2;
      s.tickLateMs = 1.5;
      const std::string line = judge.fold(s);
      if (line.empty()) continue;
      warned.push_back(i);
      const int level = c.toolCpuAndLevel[i].second;
      const std::string where = level < 0 ? "before the load run: " : "at level " + std::to_string(level) + ": ";
      EXPECT_NE(line.find(where), std::string::npos) << c.name << ": " << line;
    }
    EXPECT_EQ(warned, c.warnedAt) << c.name;
    EXPECT_EQ(judge.toJson().at("intervals").as_array().size(), c.intervals) << c.name;
  }
}

TEST(SaturationJudge, AFullMachineAloneIsNoWarningButIsReported) {
  SaturationJudge judge;
  for (int i = 0; i < 5; ++i) {
    SaturationSample s;
    s.t = i + 1;
    s.toolCpu = 0.3;
    s.toolShare = 0.25;
    s.machineBusy = 1;
    EXPECT_EQ(judge.fold(s), "");
  }
  const auto json = judge.toJson();
  EXPECT_EQ(json.at("machine_full_s").to_number<int>(), 5);
  EXPECT_DOUBLE_EQ(json.at("tool_share_when_full").to_number<double>(), 0.25);
  EXPECT_TRUE(json.at("intervals").as_array().empty());
}

TEST(SaturationJudge, TheLineSaysWhereWhatAndTheFigures) {
  SaturationSample s;
  s.toolCpu = 0.974;
  s.machineBusy = 1;
  s.cores = 2;
  s.tickLateMs = 12.34;
  s.level = 3;
  EXPECT_EQ(SaturationWatch::warningLine(s, 4),
            "the benchmarker itself is the bottleneck at level 3: it used 97 % of its 2 cores for 4 s (machine 100 % "
            "busy, tick up to 12.3 ms late); the score may understate the target");
}

// Confined to one core, busy (or not) through level 1 and then level 2.
testing::ChildOutcome watchedChild(bool busy) {
  return testing::runInChild([busy] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(3);
    SaturationWatch watch(std::chrono::steady_clock::now());
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; busy && i < 3; ++i)
      spinners.emplace_back([&] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      });
    watch.setLevel(1);
    std::this_thread::sleep_for(6500ms);
    watch.setLevel(2);
    std::this_thread::sleep_for(3000ms);
    stop = true;
    for (auto& t : spinners) t.join();
    std::this_thread::sleep_for(1100ms);
    const std::string json = boost::json::serialize(watch.toJson()) + "\n";
    (void)!::write(1, json.data(), json.size());
  });
}

// The real thing: the process's own CPU as the kernel counts it. On a machine that other work keeps busy the
// child may not get its core at all; then there is nothing to see and the case is skipped.
TEST(SaturationWatch, ABenchmarkerThatFillsItsOneCoreSaysSoOncePerLevel) {
  auto outcome = watchedChild(true);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.out;
  if (countOf(outcome.out, "\"start_s\":") == 0) GTEST_SKIP() << "the core was never filled for 3 s: " << outcome.out;
  // Other work on the machine may take a share of that core for a while: at least one line, never two for
  // a level.
  const std::size_t first = countOf(outcome.out, kWarning + "1: it used ");
  const std::size_t second = countOf(outcome.out, kWarning + "2: it used ");
  EXPECT_GE(first + second, 1u) << outcome.out;
  EXPECT_LE(first, 1u) << outcome.out;
  EXPECT_LE(second, 1u) << outcome.out;
  EXPECT_NE(outcome.out.find(" % of its 1 core for "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("; the score may understate the target\n"), std::string::npos) << outcome.out;
}

TEST(SaturationWatch, AnIdleOneSaysNothing) {
  auto outcome = watchedChild(false);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.out;
  EXPECT_EQ(countOf(outcome.out, kWarning), 0u) << outcome.out;
  EXPECT_EQ(countOf(outcome.out, "\"start_s\":"), 0u) << outcome.out;
  EXPECT_GE(countOf(outcome.out, "\"tool_cpu\":"), 6u) << outcome.out;
}

}  // namespace
}  // namespace bm
