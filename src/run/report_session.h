#pragma once
// The opt-in run report: a folder (BENCH_REPORT) that receives report.json and report.html at the end of the
// run. The session owns the run's recorder; without a folder there is no session and nothing here writes a
// byte.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "report/html/live_page.h"
#include "report/recording/recorder.h"

namespace bm {

class SaturationWatch;

struct RunSettings {
  std::string target;   // the base URL
  std::string mode;     // "load", "development" or "compatibility"
  std::string benchId;  // as every console line carries it
  std::string baseline; // a report.json or its folder to compare the finished run with; empty: none
};

class ReportSession {
 public:
  // A folder that can be written (made when missing) opens a session and starts its recorder. One that cannot
  // gives one console line, and the run goes on without a report: nullptr. While the session lives, a fatal
  // end writes the report first.
  static std::unique_ptr<ReportSession> open(const std::string& folder, const RunSettings& settings,
                                             std::span<const report::ScenarioName> scenarios, bool exhibits,
                                             const SaturationWatch* watch);
  ~ReportSession();
  ReportSession(const ReportSession&) = delete;
  ReportSession& operator=(const ReportSession&) = delete;

  report::Recorder& recorder() { return recorder_; }

  // The load run has begun and lasts `total`, then waits `wait` before the score: report.html is written now
  // and rewritten every 2 s on a thread of its own until the run's end writes the final page.
  void startLive(std::chrono::milliseconds total, std::chrono::milliseconds wait);
  // The load is over and the wait before the score begins: marked on the charts and counted down on the page.
  void loadEnded();

  // The whole document: settings, the record as printed, the recorder's aggregates and the saturation watch.
  // `cause`: what lay under a fatal text, beside it in its row.
  boost::json::object buildReport(const std::string& record, std::string_view fatalText,
                                  report::Recorder::Detail detail = report::Recorder::Detail::Whole,
                                  std::string_view cause = {}) const;

  // At the end of a completed run: takes the record under the result's lock together with the recorder's
  // tallies (so that their counts agree), writes both files and prints the line naming report.html. Returns
  // the record to print.
  std::string finish();
  // At a fatal end, with the result's lock held and the record made.
  void finishFatal(std::string_view fatalText, const std::string& record, std::string_view cause);

 private:
  ReportSession(std::string folder, RunSettings settings, std::span<const report::ScenarioName> scenarios,
                bool exhibits, const SaturationWatch* watch);
  // Writes report.json and report.html. `line`: the console line's text that names them, or says why not.
  bool writeFiles(const boost::json::object& report, std::string& line) const;
  // Writes compare.json and compare.html against the baseline; the line's text that names them, or why not.
  std::string compareWithBaseline() const;

  std::string folder_;
  RunSettings settings_;
  std::string startedAt_;
  std::chrono::steady_clock::time_point start_;
  const SaturationWatch* watch_;
  report::Recorder recorder_;
  // Stopped before the final page is written; no visit waits for it.
  std::unique_ptr<report::LivePage> live_;
};

}  // namespace bm
