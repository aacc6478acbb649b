// load_curve_fixture slow|fast OUT.json: for the browser test, the report of a 120 s run recorded from answers
// shaped like one against each kind of target, without a run.
//   slow: 17 levels; the target is at its limit from the first, and its answers per second fall as each answer
//         carries more of the users' growing reservation lists.
//   fast: answers per second grow with the pool, then barely at its cap, where some 600 levels run (windows of
//         levels in the report) while the work per answer keeps growing.
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "report/recording/recorder.h"
#include "report/recording/recorder_state.h"
#include "util/clock.h"

namespace {

using namespace bm;
using namespace bm::report;

constexpr int kPools[] = {6, 8, 11, 15, 20, 26, 33, 41, 53};
constexpr double kRunS = 120;

struct Level {
  double seconds;      // how long it ran
  double perSecond;    // answers
  double listKb;       // per answer of the users' reservation lists
  double waitMs;       // what every answer waits at the target
};

// The level's shape at `level` of `levels`.
Level shapeOf(bool fast, int level, int levels) {
  const double along = double(level) / double(levels - 1);  // 0 at the first level, 1 at the last
  if (!fast) return {kRunS / levels, 3900 - 2600 * along, 40 + 400 * along, 2 + 60 * along};
  if (level < 9) return {1.5, 2000 + 1400.0 * level, 6 + 2.0 * level, 1.0 + 0.1 * level};
  const double atCap = double(level - 9) / double(levels - 10);
  return {(kRunS - 13.5) / (levels - 9), 13400 + 900 * atCap, 24 + 200 * atCap, 1.9 + 0.4 * atCap};
}

// The mix of a level's answers: operation, share of the answers, KB (the list's own comes from the shape), and
// its answer time against the shape's wait.
struct Route {
  trace::Operation op;
  double share, kb, timeScale;
};
constexpr Route kRoutes[] = {{trace::Operation::SearchHomes, 0.2, 30, 1.5},
                             {trace::Operation::HomeCalendar, 0.15, 3, 1.0},
                             {trace::Operation::ReserveHome, 0.15, 0.1, 1.2},
                             {trace::Operation::UserHomeReservations, 0.1, -1, 2.0},
                             {trace::Operation::Photo, 0.4, 20, 0.3}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "slow" && std::string_view(argv[1]) != "fast")) {
    std::cerr << "usage: load_curve_fixture slow|fast OUT.json\n";
    return 2;
  }
  const bool fast = std::string_view(argv[1]) == "fast";
  const int levels = fast ? 600 : 17;
  Recorder r({}, false);
  Recorder::State& s = r.state();
  s.startNs = nowNs() - std::int64_t((kRunS + 1) * 1e9);
  double t = 0;
  for (int level = 0; level < levels; ++level) {
    const Level l = shapeOf(fast, level, levels);
    s.beginLevel(level, kPools[std::min(level, 8)], t);
    VisitRecord visit(&r, level, VisitRecord::kNoScenario);
    const auto answers = std::int64_t(l.perSecond * l.seconds);
    for (std::int64_t i = 0; i < answers; ++i) {
      // Routes in turn by their shares; times spread over a factor of 3 around the route's.
      const double u = double(i) / double(answers);
      double at = 0;
      const Route* route = &kRoutes[0];
      for (const Route& rt : kRoutes)
        if ((at += rt.share) > std::fmod(double(i) * 0.618034, 1.0)) {
          route = &rt;
          break;
        }
      trace::ExchangeNote note;
      note.operation = route->op;
      note.status = 200;
      note.bytesRaw = std::uint64_t((route->kb < 0 ? l.listKb : route->kb) * 1000);
      note.lastByteNs = s.startNs + std::int64_t((t + u * l.seconds) * 1e9);
      const double ms = l.waitMs * route->timeScale * (0.6 + 1.8 * std::fmod(double(i) * 0.377, 1.0));
      note.startNs = note.lastByteNs - std::int64_t(ms * 1e6);
      note.firstByteNs = note.startNs + 1000;
      r.exchangeEnded(visit, note, std::nullopt);
      if (i % 10 == 0) r.visitCounted(visit, true, false, Failure{});
    }
    t += l.seconds;
  }
  boost::json::object doc;
  doc["schema"] = 3;
  doc["settings"] = boost::json::object{{"target", "http://127.0.0.1:8080"},
                                        {"bench_id", std::string(argv[1]) + " target"},
                                        {"mode", "load"},
                                        {"duration_s", kRunS},
                                        {"cores", 2}};
  r.fill(doc, {});
  doc["result"] = boost::json::object{{"pass", true},       {"failure_reason", ""},    {"language", "go"},
                                      {"score", 100000},    {"success_count", 10000}, {"failure_count", 0},
                                      {"errors_dict", boost::json::object{}}};
  const std::filesystem::path path(argv[2]);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << boost::json::serialize(doc) << "\n";
  if (!out.flush()) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
