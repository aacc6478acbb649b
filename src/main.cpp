// Entry: switches → settings and logs → run mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/settings.h"
#include "control/switches.h"
#include "http/connection.h"
#include "log/logs.h"
#include "run/watched_run.h"
#include "util/allocator.h"

namespace {

// Figures for the measuring scripts, only when BENCH_COUNTERS names a file; nothing else reads them.
void writeCounters() {
  const char* path = std::getenv("BENCH_COUNTERS");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "bytes_received %llu\n", static_cast<unsigned long long>(bm::http::bytesReceived()));
    std::fprintf(f, "requests_sent %llu\n", static_cast<unsigned long long>(bm::http::requestsSent()));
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
  // Late load-run tasks may still be running at the end: leave without tearing down shared state.
  const int status = bm::runWatched(env, parsed.switches);
  writeCounters();
  std::_Exit(status);
}
