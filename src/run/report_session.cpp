/*
 * Turns a run's recordings into a report folder. open() hands out a session only for a usable
 * folder, and its constructor registers a hook so that a fatal end still writes a report. During
 * the load a live page rebuilds the document through buildReport() with an empty record; at the
 * end finish() or finishFatal() stops that page first, builds the document with the real record
 * and writes report.json, then report.html. Live page, fatal hook and final report all read the
 * same recorder.
 */
#include "run/report_session.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "compare/write_comparison.h"
#include "log/logs.h"
#include "report/html/html_report.h"
#include "report/schema.h"
#include "run/saturation_watch.h"
#include "score/benchmark_result.h"
#include "util/cores.h"
#include "util/rounding.h"

namespace bm {
namespace {

namespace fs = std::filesystem;

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Empty when the folder exists or was made and can be written; otherwise why not.
std::string prepareFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  if (!fs::is_directory(folder, ec)) return "not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

// Through a temporary file and a rename: a reader of the live page never sees half of the final one.
bool writeFile(const fs::path& path, const std::string& content, std::string& why) {
  why = report::replaceFile(path, content);
  return why.empty();
}

}  // namespace

std::unique_ptr<ReportSession> ReportSession::open(const std::string& value, const RunSettings& settings,
                                                   std::span<const report::ScenarioName> scenarios, bool exhibits,
                                                   const SaturationWatch* watch) {
  if (value.empty()) return nullptr;
  std::error_code ec;
  // Made absolute so that later writes and the printed paths do not depend on the working
  // directory; if that fails, the value is used as given.
  fs::path folder = fs::absolute(value, ec);
  if (ec) folder = value;
  if (std::string why = prepareFolder(folder); !why.empty()) {
    consoleLog("BENCH_REPORT: cannot write to " + folder.string() + " (" + why + "); the run goes on without a report");
    return nullptr;
  }
  return std::unique_ptr<ReportSession>(new ReportSession(folder.string(), settings, scenarios, exhibits, watch));
}

ReportSession::ReportSession(std::string folder, RunSettings settings, std::span<const report::ScenarioName> scenarios,
                             bool exhibits, const SaturationWatch* watch)
    : folder_(std::move(folder)),
      settings_(std::move(settings)),
      startedAt_(utcNow()),
      start_(std::chrono::steady_clock::now()),
      watch_(watch),
      recorder_(scenarios, exhibits) {
  // The hook keeps a bare pointer to this session, so the destructor must remove it and the
  // session must stay at one address.
  benchmarkResult().watchFatalEnd(
      [this](std::string_view fatalText, const std::string& record, std::string_view cause) {
        finishFatal(fatalText, record, cause);
      });
}

ReportSession::~ReportSession() {
  // The hook goes first, so that a later fatal end no longer calls into a session being taken
  // apart. The live page goes next, while the recorder its callback reads still exists.
  benchmarkResult().watchFatalEnd(nullptr);
  live_.reset();
}

void ReportSession::startLive(std::chrono::milliseconds total, std::chrono::milliseconds wait) {
  // A second call changes nothing: the page already running keeps its timings.
  if (live_) return;
  // The snapshot takes the recorder's lock only, never the result's (a fatal end holds it): no record yet.
  live_ = std::make_unique<report::LivePage>(
      fs::path(folder_) / "report.html", [this] { return buildReport("{}", {}, report::Recorder::Detail::Page); },
      total, std::chrono::seconds(2), wait);
}

boost::json::object ReportSession::buildReport(const std::string& record, std::string_view fatalText,
                                               report::Recorder::Detail detail, std::string_view cause) const {
  namespace json = boost::json;
  json::object report;
  report["schema"] = report::kReportSchema;
  const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  report["settings"] = json::object{{"target", settings_.target},
                                    {"bench_id", settings_.benchId},
                                    {"mode", settings_.mode},
                                    {"started_at", startedAt_},
                                    {"duration_s", roundTo3Decimals(duration)},
                                    {"cores", usableCores()}};
  // The error_code overload does not throw on malformed text. A record that is not a JSON object
  // is kept verbatim in result_text beside an empty result, so readers of result still find an
  // object.
  json::error_code ec;
  json::value parsed = json::parse(record, ec);
  if (!ec && parsed.is_object()) {
    report["result"] = std::move(parsed);
  } else {
    report["result"] = json::object();
    report["result_text"] = record;
  }
  // Has to come before the cause is added, which looks for the failures array in the filled
  // report. If there is none, the lookup yields null and the cause is left out.
  recorder_.fill(report, fatalText, detail);
  // The fatal text's row comes first.
  if (!fatalText.empty() && !cause.empty())
    if (json::array* failures = report["failures"].if_array(); failures && !failures->empty())
      if (json::object* row = (*failures)[0].if_object()) (*row)["cause"] = cause;
  if (watch_) report["saturation"] = watch_->toJson();
  return report;
}

bool ReportSession::writeFiles(const boost::json::object& report, std::string& line) const {
  std::string why;
  const fs::path html = fs::path(folder_) / "report.html";
  // The page is tried only once report.json is in place, so a failure to render it still leaves
  // the data on disk.
  bool ok = writeFile(fs::path(folder_) / "report.json", boost::json::serialize(report) + "\n", why);
  if (ok) {
    try {
      ok = writeFile(html, report::renderHtmlReport(report), why);
    } catch (const std::exception& e) {
      ok = false;
      why = std::string("cannot render report.html: ") + e.what();
    }
  }
  line = ok ? "run report: " + html.string() : "run report: " + why;
  return ok;
}

std::string ReportSession::compareWithBaseline() const {
  auto compared = compare::writeComparison({settings_.baseline}, {(fs::path(folder_) / "report.json").string()}, folder_);
  return compared ? "comparison: " + compared->html.string() : "BENCH_BASELINE: " + compared.failure();
}

std::string ReportSession::finish() {
  // Stopped first, or a late rewrite of the live page could replace the final report.html.
  if (live_) live_->stop();
  boost::json::object report;
  // The callback builds the report while the record is being made; the slow file writes wait until
  // toJson() has returned.
  const std::string record =
      benchmarkResult().toJson([&](const std::string& made) { report = buildReport(made, {}); });
  std::string line;
  // Against a baseline, the same line names the comparison too; a report that was not written has none.
  if (writeFiles(report, line) && !settings_.baseline.empty()) line += ", " + compareWithBaseline();
  consoleLog(line);
  return record;
}

// The record arrives ready-made, and no comparison with the baseline follows.
void ReportSession::finishFatal(std::string_view fatalText, const std::string& record, std::string_view cause) {
  if (live_) live_->stop();
  std::string line;
  (void)writeFiles(buildReport(record, fatalText, report::Recorder::Detail::Whole, cause), line);
  consoleLog(line);
}

void ReportSession::loadEnded() {
  recorder_.event("end", "load over");
  if (live_) live_->loadEnded();
}

}  // namespace bm
