// Entry: switches → settings and logs → run mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/settings.h"
#include "control/switches.h"
#include "log/logs.h"
#include "run/modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bm::ParseOutcome parsed = bm::parseSwitches(args);
  if (parsed.exitStatus >= 0) {
    std::fputs(parsed.errorText.c_str(), stderr);
    return parsed.exitStatus;
  }
  bm::Env env = bm::setUpSettingsAndLogs();
  // Late load-run tasks may still be running at the end: leave without tearing down shared state.
  std::_Exit(bm::runMode(env, parsed.switches));
}
