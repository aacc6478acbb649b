#pragma once
// The four environment settings and the set-up of the two logs.
#include <string>

namespace bm {

struct Env {
  std::string BenchId;
  std::string TargetIpAddr;
  std::string TargetPort;
  std::string DataPath;
};

inline constexpr const char* path4BenchLog = "../bench.log";

// A present variable is taken verbatim, even when empty; an absent one takes its default.
Env readEnv();
// Deletes the result file, reads the environment, configures the console log, opens the result log.
Env setUpSettingsAndLogs();

std::string baseURLOf(const Env& env);

}  // namespace bm
