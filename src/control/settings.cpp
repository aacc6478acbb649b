#include "control/settings.h"

#include <unistd.h>

#include <cstdlib>

#include "log/logs.h"

namespace bm {
namespace {

std::string fromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

}  // namespace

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
