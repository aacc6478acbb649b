#pragma once
// Line charts over the run's seconds, drawn as inline SVG: no script and nothing fetched.
#include <string>
#include <utility>
#include <vector>

namespace bm::report {

struct ChartSeries {
  std::string name;                               // legend text and the polyline's data-series attribute
  std::string color;                              // any CSS colour
  std::vector<std::pair<double, double>> points;  // (seconds, value), seconds ascending
  bool dashed = false;
  bool step = false;  // each value holds until the next point
};

// A vertical line across the plot: a level boundary, an upload.
struct ChartMarker {
  double t = 0;
  std::string label;
  bool upload = false;
};

// A tick under the time axis (a second with failures); its title shows on hover.
struct ChartMark {
  double t = 0;
  std::string title;
};

// A shaded span of time.
struct ChartBand {
  double from = 0, to = 0;
  std::string title;
};

struct Chart {
  std::string id;     // the svg element's id is "chart-" + id
  std::string title;  // caption, escaped when drawn
  std::string unit;   // after the caption, e.g. "ms"
  double t_max = 0;   // right end of the time axis
  bool log_y = false;
  double y_max = 0;  // 0: from the data
  std::vector<ChartSeries> series;
  std::vector<ChartMarker> markers;
  // Another run's boundaries beside them (a comparison's), drawn with the class "other" instead of "level" and
  // labelled from the bottom of the plot up.
  std::vector<ChartMarker> other_markers;
  std::vector<ChartMark> marks;
  std::vector<ChartBand> bands;
  // Each series also carries its points' own values ("x,y x,y", data-values), for a reader that checks the words
  // beside the chart against what it draws.
  bool values = false;
};

// True when some series has a point to draw.
bool hasData(const Chart& chart);

// A <figure> holding the caption, the SVG and an HTML legend.
std::string renderChart(const Chart& chart);

}  // namespace bm::report
