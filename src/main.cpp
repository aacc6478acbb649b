// Entry: switches → settings and logs → run mode.
#include <cstdio>
#include <string>
#include <vector>

#include "control/settings.h"
#include "control/switches.h"
#include "http/transport.h"
#include "log/logs.h"
#include "run/watched_run.h"
#include "util/allocator.h"

namespace {

// Figures for the measuring scripts, only when the settings name a file; nothing else reads them.
void writeCounters(const std::string& path, const bm::http::Transport& transport) {
  if (path.empty()) return;
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f, "bytes_received %llu\n", static_cast<unsigned long long>(transport.bytesReceived()));
    std::fprintf(f, "requests_sent %llu\n", static_cast<unsigned long long>(transport.requestsSent()));
    std::fprintf(f, "body_budget_peak %zu\n", transport.bodyBudget().peak());
    std::fprintf(f, "body_budget_limit %zu\n", transport.bodyBudget().limit());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bm::tuneAllocator();
  std::vector<std::string> args(argv + 1, argv + argc);
  bm::ParseOutcome parsed = bm::parseSwitches(args);
  if (parsed.exitStatus >= 0) {
    std::fputs(parsed.errorText.c_str(), stderr);
    return parsed.exitStatus;
  }
  bm::Env env = bm::setUpSettingsAndLogs();
  const bm::Extras extras = bm::readExtras();
  // What every agent of the run shares; the run returns only once all of them are done with it.
  bm::http::Transport transport(extras.proxy);
  const int status = bm::runWatched(env, extras, parsed.switches, transport);
  writeCounters(extras.countersFile, transport);
  return status;
}
