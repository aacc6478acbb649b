#pragma once
// The parts of report.html drawn as charts: the run's seconds and the saturation series.
#include <string>

#include "report/document.h"

namespace bm::report {

void chartsSection(std::string& out, const doc::Report& d);
void saturationSection(std::string& out, const doc::Report& d);

}  // namespace bm::report
