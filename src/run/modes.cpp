#include "run/modes.h"

#include "log/logs.h"
#include "score/benchmark_result.h"

namespace bm {

int runMode(const Env& env, const Switches& s) {
  const std::string baseURL = baseURLOf(env);
  consoleLog("baseURL: " + baseURL);
  if (!s.anyDevelopment()) {
    consoleLog("Start Connection: " + baseURL);
    consoleLog("the normal run is not built yet");
    return 3;
  }
  consoleLog("the development run is not built yet");
  return 3;
}

}  // namespace bm
