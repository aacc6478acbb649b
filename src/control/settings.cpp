/*
 * Turns environment variables into the settings of a run and prepares the logs. Set-up runs in a
 * fixed order: the old result file goes first, then the environment is read, because the console
 * log needs the benchmark id from it, and the result log is opened last.
 */
#include "control/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "log/logs.h"

namespace bm {
namespace {

std::string fromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

// The upper-case name first; an empty value counts as unset.
std::string eitherOf(const char* upper, const char* lower) {
  // The first non-empty value wins, so an upper-case variable that is set but empty still lets the
  // lower-case one through.
  if (const char* v = std::getenv(upper); v && *v) return v;
  if (const char* v = std::getenv(lower); v && *v) return v;
  return {};
}

}  // namespace

Extras readExtras() {
  Extras x;
  x.proxy = {eitherOf("HTTP_PROXY", "http_proxy"), eitherOf("NO_PROXY", "no_proxy")};
  x.reportFolder = fromEnv("BENCH_REPORT", "");
  const char* exhibits = std::getenv("BENCH_REPORT_EXHIBITS");
  // Only the exact text "0" turns the exhibits off; unset, empty and "false" all leave them on.
  x.exhibits = exhibits == nullptr || std::string_view(exhibits) != "0";
  x.baseline = fromEnv("BENCH_BASELINE", "");
  x.countersFile = fromEnv("BENCH_COUNTERS", "");
  return x;
}

Env readEnv() {
  return Env{fromEnv("BENCH_ID", "**benchid**"), fromEnv("TARGET_IP_ADDR", "127.0.0.1"),
             fromEnv("TARGET_PORT", "1323"), fromEnv("DATA_PATH", "../../webapp/backend/mysql/data")};
}

Env setUpSettingsAndLogs() {
  ::unlink(path4BenchLog);  // a missing file is fine
  Env env = readEnv();
  configureConsoleLog("[" + env.BenchId + "] ");
  openResultLog(path4BenchLog);
  return env;
}

std::string baseURLOf(const Env& env) { return "http://" + env.TargetIpAddr + ":" + env.TargetPort; }

}  // namespace bm
