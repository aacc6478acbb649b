#include "run/report_session.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "log/logs.h"
#include "report/html/html_report.h"
#include "run/saturation_watch.h"
#include "score/benchmark_result.h"
#include "util/rounding.h"
#include "util/visit_trail.h"

namespace bm::report {
namespace {

namespace fs = std::filesystem;

struct Session {
  fs::path folder;
  RunSettings settings;
  std::string startedAt;
  std::chrono::steady_clock::time_point start;
};
Session* session = nullptr;  // set once, before any task runs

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

bool writeFile(const fs::path& path, const std::string& content, std::string& why) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (out) return true;
  why = "cannot write " + path.string();
  return false;
}

void writeFiles(const boost::json::object& report) {
  std::string why;
  const fs::path html = session->folder / "report.html";
  bool ok = writeFile(session->folder / "report.json", boost::json::serialize(report) + "\n", why);
  if (ok) {
    try {
      ok = writeFile(html, renderHtmlReport(report), why);
    } catch (const std::exception& e) {
      ok = false;
      why = std::string("cannot render report.html: ") + e.what();
    }
  }
  consoleLog(ok ? "run report: " + html.string() : "run report: " + why);
}

}  // namespace

bool openReport(const RunSettings& settings, std::span<const ScenarioName> scenarios) {
  const char* value = std::getenv("BENCH_REPORT");
  if (value == nullptr || *value == '\0') return false;
  std::error_code ec;
  fs::path folder = fs::absolute(value, ec);
  if (ec) folder = value;
  if (std::string why = prepareFolder(folder); !why.empty()) {
    consoleLog("BENCH_REPORT: cannot write to " + folder.string() + " (" + why + "); the run goes on without a report");
    return false;
  }
  session = new Session{folder, settings, utcNow(), std::chrono::steady_clock::now()};
  Recorder::start(scenarios);
  // Exhibits come with the report; BENCH_REPORT_EXHIBITS=0 leaves them out (to weigh what they cost).
  const char* exhibits = std::getenv("BENCH_REPORT_EXHIBITS");
  trail::enable(exhibits == nullptr || std::string_view(exhibits) != "0");
  return true;
}

bool reportOn() { return session != nullptr; }

boost::json::object buildReport(const std::string& record, std::string_view fatalText) {
  namespace json = boost::json;
  json::object report;
  report["schema"] = 1;
  const char* benchId = std::getenv("BENCH_ID");
  const double duration =
      session ? std::chrono::duration<double>(std::chrono::steady_clock::now() - session->start).count() : 0;
  report["settings"] = json::object{{"target", session ? session->settings.target : ""},
                                    {"bench_id", benchId ? benchId : ""},
                                    {"mode", session ? session->settings.mode : ""},
                                    {"started_at", session ? session->startedAt : ""},
                                    {"duration_s", roundTo3Decimals(duration)},
                                    {"cores", allowedCores()}};
  json::error_code ec;
  json::value parsed = json::parse(record, ec);
  if (!ec && parsed.is_object()) {
    report["result"] = std::move(parsed);
  } else {
    report["result"] = json::object();
    report["result_text"] = record;
  }
  if (Recorder* r = Recorder::active()) r->fill(report, fatalText);
  if (SaturationWatch* w = SaturationWatch::active()) report["saturation"] = w->toJson();
  return report;
}

std::optional<std::string> finishReport() {
  if (!session) return std::nullopt;
  probe::exchangeSettled();
  auto& r = benchmarkResult();
  std::string record;
  boost::json::object report;
  {
    std::lock_guard lock(r.mu);
    record = r.toJson();
    report = buildReport(record, {});
  }
  writeFiles(report);
  return record;
}

void finishFatalReport(std::string_view fatalText, const std::string& record) {
  if (!session) return;
  probe::exchangeSettled();  // the exchange under way on this thread, if any
  writeFiles(buildReport(record, fatalText));
}

void levelBegun(int level, int poolSize) {
  if (Recorder* r = Recorder::active()) r->levelBegun(level, poolSize);
  if (SaturationWatch* w = SaturationWatch::active()) w->setLevel(level);
}

void event(std::string_view kind, std::string_view label) {
  if (Recorder* r = Recorder::active()) r->event(kind, label);
}

}  // namespace bm::report
