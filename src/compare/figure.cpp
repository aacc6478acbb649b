/*
 * Turns measured values into JSON: it rounds numbers and sets a figure's two sides next to their
 * change and noise. An empty object means there is nothing to show, and callers then drop the key.
 */
#include "compare/figure.h"

#include <cmath>

namespace bm::compare {
namespace {

namespace json = boost::json;

std::string_view sourceWord(SpreadSource s) {
  switch (s) {
    case SpreadSource::Repeats: return "repeats";
    case SpreadSource::Steady: return "steady part";
    case SpreadSource::Assumed: return "assumed";
  }
  return "";
}

json::object sideJson(const Measure& m) {
  json::object o{{"runs", m.runs}, {"spread", rounded(m.run)}, {"spread_from", sourceWord(m.source)}};
  // An interval open on one side is kept, its infinite bound written as null by rounded.
  if (std::isfinite(m.lo) || std::isinf(m.hi)) o["interval"] = json::array{rounded(m.lo), rounded(m.hi)};
  return o;
}

}  // namespace

json::value rounded(double v, int decimals) {
  if (!std::isfinite(v)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(v * scale) / scale;
  // Whole results become integers, so 12.0 is written as 12. The limit stays just under 2^53, up
  // to which a double holds every integer exactly.
  if (r == std::floor(r) && std::fabs(r) < 9e15) return static_cast<std::int64_t>(r);
  return r;
}

json::object figureJson(const Measure& base, const Measure& next) {
  const Judged j = judge(base, next);
  if (j.verdict == Verdict::None) return {};
  json::object o{{"base", rounded(base.value)}, {"new", rounded(next.value)}, {"change", rounded(j.change)},
                 {"relative", rounded(j.relative, 4)}, {"noise", rounded(j.noise)}};
  if (j.verdict == Verdict::New || j.verdict == Verdict::Gone) o["verdict"] = verdictWord(j.verdict, Sense::Time);
  if (base.present()) o["base_noise"] = sideJson(base);
  if (next.present()) o["new_noise"] = sideJson(next);
  return o;
}

}  // namespace bm::compare
