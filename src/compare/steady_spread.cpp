// Between-run noise from a single run: how much its figures move between windows of its steady part.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "compare/noise.h"
#include "report/html/document.h"

namespace bm::compare {
namespace {

namespace json = boost::json;
using namespace report::doc;

using Window = std::vector<const json::object*>;  // seconds
using Level = std::vector<Window>;

// The windows of each level's steady seconds.
std::vector<Level> steadyWindows(const json::object& report) {
  auto seconds = objectsIn(&report, "timeline");
  if (!seconds.empty()) seconds.pop_back();  // the run ended within it
  std::vector<Level> levels;
  Window run;  // of one level
  // NaN compares unequal to everything, so the first loaded second after a gap always starts a new
  // run.
  double level = kNoValue;
  // Cuts the collected run into windows and empties it. It has to run at each change of level, at
  // each gap and once after the loop, or the last level would be lost.
  auto close = [&] {
    // The first second holds the end of the level before.
    if (run.size() > 1) {
      Level l;
      // Starts at 1 to skip the first second and drops an incomplete tail. A run of 12 seconds
      // gives windows of seconds 1 to 5 and 6 to 10, and second 11 is left out.
      for (std::size_t i = 1; i + kWindowSeconds <= run.size(); i += kWindowSeconds)
        l.emplace_back(run.begin() + std::ptrdiff_t(i), run.begin() + std::ptrdiff_t(i + kWindowSeconds));
      if (!l.empty()) levels.push_back(std::move(l));
    }
    run.clear();
  };
  for (const json::object* s : seconds) {
    const bool loaded = numberIn(s, "pool_size") > 0 && hasNumber(s, "level");
    // An unloaded second closes the run even when the same level resumes afterwards, so no window
    // spans a gap. Closing an empty run does nothing.
    if (!loaded || numberIn(s, "level") != level) close();
    if (!loaded) {
      level = kNoValue;
      continue;
    }
    level = numberIn(s, "level");
    run.push_back(s);
  }
  close();
  return levels;
}

struct Pooled {
  double spread = kNoValue;
  int windows = 0;
};

// The log of each window's median around its level's mean, pooled over the levels.
Pooled pooledSpread(const std::vector<Level>& levels, const std::function<double(const json::object*)>& value) {
  double squares = 0;
  int degrees = 0, windows = 0;
  for (const Level& level : levels) {
    std::vector<double> logs;
    for (const Window& w : level) {
      std::vector<double> values;
      for (const json::object* s : w)
        if (double v = value(s); std::isfinite(v) && v > 0) values.push_back(v);
      // A window with too few usable seconds is left out rather than judged on one or two values.
      // Only positive values were kept, so the logarithm is finite.
      if (values.size() >= std::size_t(kMinSecondsPerWindow)) logs.push_back(std::log(median(values)));
    }
    // A single window has no deviation from its level's mean and would add no degree of freedom.
    if (logs.size() < 2) continue;
    double mean = 0;
    for (double l : logs) mean += l / double(logs.size());
    // Deviations are taken from the level's own mean, so differences between load levels do not
    // count as noise. Windows of 100 and 110 have logs 0.0953 apart and add 2 * 0.0477^2 = 0.0045.
    for (double l : logs) squares += (l - mean) * (l - mean);
    degrees += int(logs.size()) - 1;
    windows += int(logs.size());
  }
  // Each level gives one degree fewer than its windows: one level needs four windows, or three
  // levels two each.
  if (degrees < kMinDegrees) return {kNoValue, windows};
  // Turns a spread of logs back into a fraction: 0.0953 becomes 0.10.
  return {std::expm1(std::sqrt(squares / degrees)), windows};
}

double medianOf(const std::map<std::string, double, std::less<>>& by) {
  std::vector<double> v;
  for (const auto& [group, spread] : by) v.push_back(spread);
  return v.empty() ? kNoValue : median(v);
}

}  // namespace

SteadySpread steadySpread(const json::object& report) {
  SteadySpread out;
  const std::vector<Level> levels = steadyWindows(report);
  if (levels.empty()) return out;
  // The answer rate goes through the same pooling as the latencies, and its window count is the
  // one reported.
  Pooled rate = pooledSpread(levels, [](const json::object* s) { return numberIn(s, "answers", kNoValue); });
  out.rate = rate.spread;
  out.windows = rate.windows;

  std::vector<std::string> groups;
  for (const Level& l : levels)
    for (const Window& w : l)
      for (const json::object* s : w)
        if (const json::object* g = objectIn(s, "groups"))
          for (const auto& item : *g)
            if (std::find(groups.begin(), groups.end(), item.key()) == groups.end()) groups.emplace_back(item.key());
  for (const std::string& g : groups) {
    for (auto [key, by] : {std::pair{"p50", &out.p50}, std::pair{"p99", &out.p99}}) {
      // The key is captured by an explicit copy because it is a structured binding. The lambda is
      // used only within this call, so holding g by reference is fine.
      Pooled p = pooledSpread(levels, [&, key = key](const json::object* s) {
        return numberIn(objectIn(objectIn(s, "groups"), g), key, kNoValue);
      });
      // Only finite spreads enter the map. relativeSpread then finds no entry and falls back to
      // the median over groups, and medianOf never has to sort a NaN.
      if (std::isfinite(p.spread)) (*by)[g] = p.spread;
    }
  }
  out.latencyP50 = medianOf(out.p50);
  out.latencyP99 = medianOf(out.p99);
  return out;
}

}  // namespace bm::compare
