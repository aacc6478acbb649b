#pragma once
// The environment, read here and nowhere else: the four settings of a run, the proxy variables and the
// opt-in report and measuring files; and the set-up of the two logs.
#include <string>

#include "http/proxy.h"

namespace bm {

struct Env {
  std::string BenchId;
  std::string TargetIpAddr;
  std::string TargetPort;
  std::string DataPath;
};

// What else the environment says.
struct Extras {
  http::ProxySettings proxy;  // HTTP_PROXY, NO_PROXY (or their lower-case forms)
  std::string reportFolder;   // BENCH_REPORT: where report.json and report.html go; empty: no report
  bool exhibits = true;       // BENCH_REPORT_EXHIBITS=0 leaves the failing visits out of the report
  std::string baseline;       // BENCH_BASELINE: a report.json (or its folder) that the run's report is compared with
  std::string countersFile;   // BENCH_COUNTERS: where the measuring scripts want the byte and request counts
};

inline constexpr const char* path4BenchLog = "../bench.log";

// A present variable is taken verbatim, even when empty; an absent one takes its default.
Env readEnv();
Extras readExtras();
// Deletes the result file, reads the environment, configures the console log, opens the result log.
Env setUpSettingsAndLogs();

std::string baseURLOf(const Env& env);

}  // namespace bm
