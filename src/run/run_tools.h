#pragma once
// What a run is handed by its owner: the transport that main made, and the report and the saturation watch
// when they are on. The load run, the development run and the compatibility check reach them only here.
#include <chrono>
#include <string_view>
#include <thread>

#include "http/transport.h"
#include "report/recording/recorder.h"
#include "run/report_session.h"
#include "run/saturation_watch.h"

namespace bm {

struct RunTools {
  http::Transport& transport;
  ReportSession* report = nullptr;  // nullptr: no report
  SaturationWatch* watch = nullptr;

  report::Recorder* recorder() const { return report ? &report->recorder() : nullptr; }

  // The load run's levels and events, for the recorder and the saturation watch alike.
  void levelBegun(int level, int poolSize) const {
    if (report) report->recorder().levelBegun(level, poolSize);
    if (watch) watch->setLevel(level);
  }
  void event(std::string_view kind, std::string_view label) const {
    if (report) report->recorder().event(kind, label);
  }
  void catalogueRows(std::size_t homesAdded, std::size_t activities) const {
    if (report) report->recorder().catalogueRows(homesAdded, activities);
  }
  // The load is over; the score comes after `wait`, which the live page counts down.
  void waitForScore(std::chrono::milliseconds wait) const {
    if (report) report->loadEnded();
    std::this_thread::sleep_for(wait);
  }
};

}  // namespace bm
