#include "report/html/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "report/html/html_text.h"

namespace bm::report {
namespace {

constexpr double kWidth = 960, kHeight = 240;
constexpr double kLeft = 60, kRight = 14, kTop = 14, kBottom = 28;
constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
constexpr int kMaxTicks = 12;      // bounds every axis loop, whatever figures the document holds
constexpr double kMaxDecades = 8;  // of a log scale
constexpr std::size_t kMarkerRows = 5, kMaxLabelBytes = 40;
constexpr double kMarkerRowH = 13, kLabelGap = 4;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// 1, 2 or 5 times a power of ten, near range / ticks.
double niceStep(double range, int ticks) {
  double raw = range / ticks;
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  double mag = std::pow(10, std::floor(std::log10(raw)));
  double norm = raw / mag;
  return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
}

std::string tickLabel(double v) {
  if (std::fabs(v) >= 1000) return formatCount(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

struct Scale {
  double t_max = 1;
  bool log = false;
  double lo = 0, hi = 1;  // value range; log10 of it when log

  double x(double t) const { return kLeft + std::clamp(t / t_max, 0.0, 1.0) * kPlotW; }
  double y(double v) const {
    double u = log ? std::log10(std::max(v, std::pow(10, lo))) : v;
    return kTop + kPlotH - std::clamp((u - lo) / (hi - lo), 0.0, 1.0) * kPlotH;
  }
};

bool drawable(const Chart& c, double v) { return std::isfinite(v) && (!c.log_y || v > 0); }

Scale scaleFor(const Chart& c) {
  Scale s;
  s.log = c.log_y;
  double t_max = c.t_max;
  double v_min = std::numeric_limits<double>::infinity(), v_max = 0;
  for (const auto& series : c.series)
    for (auto [t, v] : series.points) {
      if (std::isfinite(t)) t_max = std::max(t_max, t);
      if (!drawable(c, v)) continue;
      v_min = std::min(v_min, v);
      v_max = std::max(v_max, v);
    }
  s.t_max = std::isfinite(t_max) ? std::max(t_max, 1.0) : 1.0;
  if (c.y_max > 0) v_max = c.y_max;
  if (s.log) {
    if (!std::isfinite(v_min)) v_min = v_max = 1;
    s.lo = std::floor(std::log10(v_min));
    s.hi = std::ceil(std::log10(v_max));
    if (s.hi <= s.lo) s.hi = s.lo + 1;
    s.lo = std::max(s.lo, s.hi - kMaxDecades);
  } else {
    if (!(v_max > 0)) v_max = 1;
    double step = niceStep(v_max, 4);
    s.hi = std::ceil(v_max / step - 1e-9) * step;
    if (!std::isfinite(s.hi)) s.hi = v_max;
  }
  return s;
}

void grid(std::string& out, const Chart& c, const Scale& s) {
  std::vector<double> ticks;
  if (s.log) {
    for (double e = s.lo; e <= s.hi + 1e-9 && ticks.size() < kMaxTicks; ++e) ticks.push_back(std::pow(10, e));
  } else {
    double step = niceStep(s.hi, 4);
    for (double v = 0; v <= s.hi + step * 1e-6 && ticks.size() < kMaxTicks; v += step) ticks.push_back(v);
  }
  for (double v : ticks) {
    std::string y = num(s.y(v));
    out += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kLeft + kPlotW) + "\" y1=\"" + y + "\" y2=\"" +
           y + "\"/><text class=\"ylab\" x=\"" + num(kLeft - 6) + "\" y=\"" + y + "\" dy=\"4\">" + tickLabel(v) +
           "</text>";
  }
  double step = niceStep(s.t_max, 8);
  if (step < 1) step = 1;
  for (int k = 0; k <= kMaxTicks && k * step <= s.t_max + 1e-9; ++k) {
    double t = k * step;
    std::string x = num(s.x(t));
    out += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + num(kTop + kPlotH) + "\" y2=\"" +
           num(kTop + kPlotH + 4) + "\"/><text class=\"xlab\" x=\"" + x + "\" y=\"" + num(kTop + kPlotH + 20) + "\">" +
           tickLabel(t) + "</text>";
  }
}

void series(std::string& out, const Chart& c, const Scale& s, const ChartSeries& line) {
  std::string points, values;
  int n = 0;
  double last_y = 0;
  for (auto [t, v] : line.points) {
    if (!std::isfinite(t) || !drawable(c, v)) continue;
    if (c.values) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%.6g,%.6g", n ? " " : "", t, v);
      values += buf;
    }
    std::string x = num(s.x(t)), y = num(s.y(v));
    if (line.step && n > 0) points += x + "," + num(last_y) + " ";
    points += x + "," + y + " ";
    last_y = s.y(v);
    ++n;
  }
  if (n == 0) return;
  std::string attrs = " data-series=\"" + html(line.name) + "\" stroke=\"" + html(line.color) + "\"";
  if (c.values) attrs += " data-values=\"" + values + "\"";
  if (n == 1) {  // a polyline of one point draws nothing
    auto comma = points.find(',');
    out += "<circle" + attrs + " fill=\"" + html(line.color) + "\" r=\"3\" cx=\"" + points.substr(0, comma) +
           "\" cy=\"" + points.substr(comma + 1, points.size() - comma - 2) + "\"><title>" + html(line.name) +
           "</title></circle>";
    return;
  }
  points.pop_back();
  out += "<polyline" + attrs + (line.dashed ? " stroke-dasharray=\"5 3\"" : "") + " points=\"" + points + "\"><title>" +
         html(line.name) + "</title></polyline>";
}

// An upper bound of a marker label's width in the chart's units (10 px type): a wide glyph for every character
// that is not ASCII, so that a label never runs into the next one.
double labelWidth(std::string_view text) {
  double w = 0;
  for (unsigned char ch : text)
    if (ch < 0x80)
      w += 6.2;
    else if (ch >= 0xC0)
      w += 10.5;  // a sequence's lead byte; its continuation bytes add nothing
  return w;
}

// Each marker's line, with its label in the first row where it clears the labels already placed there: levels
// and uploads a few seconds apart stack instead of overlapping. A label that finds no row keeps the line's title
// (shown on hover); one near the right edge is drawn to the left of its line. The labels come after all the
// lines, so that a line a few seconds later runs behind a label (under its white outline) rather than across it.
// The other run's labels stack up from the bottom of the plot, apart from this run's at the top: two runs' levels
// a second apart would otherwise interleave their labels row by row.
void markers(std::string& out, const Chart& c, const Scale& s) {
  struct Placed {
    const ChartMarker* m;
    std::string_view kind;  // "level", "upload", or "other" (the second run's, on a comparison)
  };
  std::vector<Placed> order;
  for (const auto& m : c.markers) order.push_back({&m, m.upload ? "upload" : "level"});
  for (const auto& m : c.other_markers) order.push_back({&m, "other"});
  std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) { return a.m->t < b.m->t; });
  std::vector<double> top_end(kMarkerRows, -1e9), bottom_end(kMarkerRows, -1e9);
  std::string labels;
  for (const Placed& p : order) {
    const ChartMarker* m = p.m;
    const std::string kind(p.kind);
    // A label is a file name or a level; anything longer is cut, whole in the line's title.
    std::string label(utf8Prefix(m->label, kMaxLabelBytes));
    if (label.size() < m->label.size()) label += "\u2026";
    const double x = s.x(m->t), w = labelWidth(label);
    const bool left = x + 3 + w > kWidth - 2;
    const double from = left ? x - 3 - w : x + 3;
    out += "<line class=\"marker " + kind + "\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(kTop) +
           "\" y2=\"" + num(kTop + kPlotH) + "\"><title>" + html(m->label) + " at " + html(formatSeconds(m->t)) +
           "</title></line>";
    const bool bottom = p.kind == "other";
    std::vector<double>& rows = bottom ? bottom_end : top_end;
    auto row = std::find_if(rows.begin(), rows.end(), [&](double end) { return end + kLabelGap <= from; });
    if (row == rows.end() || label.empty()) continue;
    *row = from + w;
    const double k = double(row - rows.begin());
    const double y = bottom ? kTop + kPlotH - 4 - kMarkerRowH * k : kTop + 10 + kMarkerRowH * k;
    labels += "<text class=\"mlab " + kind + "\" x=\"" + num(left ? x - 3 : x + 3) + "\" y=\"" + num(y) + "\"" +
              (left ? " text-anchor=\"end\"" : "") + ">" + html(label) + "</text>";
  }
  out += labels;
}

}  // namespace

bool hasData(const Chart& chart) {
  for (const auto& line : chart.series)
    for (auto [t, v] : line.points)
      if (std::isfinite(t) && drawable(chart, v)) return true;
  return false;
}

std::string renderChart(const Chart& c) {
  Scale s = scaleFor(c);
  std::string names;
  for (const auto& line : c.series) names += (names.empty() ? "" : ",") + line.name;
  std::string out = "<figure class=\"chart\"><figcaption>" + html(c.title) +
                    (c.unit.empty() ? "" : " <span class=\"unit\">(" + html(c.unit) + ")</span>") +
                    "</figcaption><svg id=\"chart-" + html(c.id) + "\" viewBox=\"0 0 " + num(kWidth) + " " +
                    num(kHeight) + "\" role=\"img\" aria-label=\"" + html(c.title) + "\" data-series=\"" + html(names) +
                    "\">";
  for (const auto& band : c.bands) {
    double x0 = s.x(band.from), x1 = s.x(band.to);
    out += "<rect class=\"band\" x=\"" + num(x0) + "\" y=\"" + num(kTop) + "\" width=\"" + num(std::max(x1 - x0, 2.0)) +
           "\" height=\"" + num(kPlotH) + "\"><title>" + html(band.title) + "</title></rect>";
  }
  grid(out, c, s);
  markers(out, c, s);
  for (const auto& line : c.series) series(out, c, s, line);
  for (const auto& m : c.marks) {
    out += "<path class=\"fail\" d=\"M" + num(s.x(m.t)) + "," + num(kTop + kPlotH + 1) + " l-4,7 h8 z\"><title>" +
           html(m.title) + "</title></path>";
  }
  out += "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kPlotW) +
         "\" height=\"" + num(kPlotH) + "\"/></svg><div class=\"legend\">";
  for (const auto& line : c.series) {
    out += "<span><i style=\"border-top: 3px " + std::string(line.dashed ? "dashed " : "solid ") + html(line.color) +
           "\"></i>" + html(line.name) + "</span>";
  }
  if (!c.marks.empty()) out += "<span><i class=\"fail\"></i>failures</span>";
  if (!c.bands.empty()) out += "<span><i class=\"band\"></i>benchmarker saturated</span>";
  out += "</div></figure>";
  return out;
}

}  // namespace bm::report
