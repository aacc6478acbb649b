// Load harness for the HTTP agent: N visitors, each making a few GETs per agent before replacing it, as the
// load run's tasks do. Prints the request rate, the CPU spent per 100k requests and per MB of bodies, and the
// context switches per request.
//   agent_load URL|@FILE [seconds=10] [visitors=53] [requests-per-agent=10] [loops=0]
// loops=0: a blocking thread per visitor; loops=N: the visitors run as fibers on N loop threads, as a run's
// visits do.
// @FILE names a file of URLs on one server, one per line: each thread goes round them from its own place,
// so that a mix of answers (as a run makes) is measured as a whole.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fiber/loop.h"
#include "http/agent.h"
#include "http/transport.h"
#include "util/allocator.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long contextSwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

}  // namespace

int main(int argc, char** argv) {
  bm::tuneAllocator();  // as the benchmarker does
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL|@FILE [seconds] [visitors] [requests-per-agent] [loops]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> urls;
  if (argv[1][0] == '@') {
    std::ifstream in(argv[1] + 1);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) urls.push_back(line);
    if (urls.empty()) {
      std::fprintf(stderr, "%s: no URLs in %s\n", argv[0], argv[1] + 1);
      return 2;
    }
  } else {
    urls.push_back(argv[1]);
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 53;
  const int perAgent = argc > 4 ? std::atoi(argv[4]) : 10;
  const int loopCount = argc > 5 ? std::atoi(argv[5]) : 0;

  // The first URL names the server; every URL gives its path.
  auto pathStartOf = [](const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    return url.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  };
  const std::string base = urls[0].substr(0, pathStartOf(urls[0]));
  std::vector<std::string> paths;
  for (const std::string& url : urls) {
    const std::size_t pathStart = pathStartOf(url);
    paths.push_back(pathStart == std::string::npos ? "/" : url.substr(pathStart));
  }

  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, failed{0}, bytes{0};
  std::string firstFailure;
  std::atomic_flag failureNoted = ATOMIC_FLAG_INIT;
  const double cpuBefore = cpuSeconds();
  const long switchesBefore = contextSwitches();
  const auto start = std::chrono::steady_clock::now();
  bm::http::Transport transport;
  std::vector<std::thread> pool;
  std::vector<std::unique_ptr<bm::fiber::Loop>> loops;
  for (int l = 0; l < loopCount; ++l) loops.push_back(std::make_unique<bm::fiber::Loop>());
  for (int t = 0; t < threads; ++t) {
    auto visitor = [&, t] {
      long myDone = 0, myFailed = 0, myBytes = 0;
      std::size_t next = static_cast<std::size_t>(t) % paths.size();
      while (!stop.load(std::memory_order_relaxed)) {
        auto agent = bm::http::HttpAgent::create(transport, base);
        if (!agent) break;
        agent.value()->setTimeLimit(std::chrono::seconds(30));
        for (int i = 0; i < perAgent && !stop.load(std::memory_order_relaxed); ++i) {
          auto req = agent.value()->buildRequest("GET", paths[next]);
          next = (next + 1) % paths.size();
          if (!req) break;
          auto resp = agent.value()->sendRequest(req.value());
          std::string why;
          if (resp) {
            auto body = resp->readBody();
            if (body && resp->status() == 200) {
              myBytes += static_cast<long>(body.value()->size());
              ++myDone;
              continue;
            }
            why = body ? "status " + std::to_string(resp->status()) : body.failure();
          } else {
            why = resp.failure();
          }
          ++myFailed;
          if (!failureNoted.test_and_set()) firstFailure = why;
        }
      }
      done += myDone;
      failed += myFailed;
      bytes += myBytes;
    };
    if (loops.empty()) pool.emplace_back(visitor);
    else loops[static_cast<std::size_t>(t) % loops.size()]->post(visitor);
  }
  for (auto& loop : loops) pool.emplace_back([l = loop.get()] { l->run(); });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& loop : loops) loop->stop();
  for (auto& t : pool) t.join();
  const long switches = contextSwitches() - switchesBefore;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuBefore;
  std::printf("requests=%ld bytes=%ld failed=%ld seconds=%.2f rps=%.0f cpu_s=%.2f cpu_s_per_100k=%.2f MB/s=%.1f "
              "cpu_ms_per_MB=%.3f csw_per_request=%.3f\n",
              done.load(), bytes.load(), failed.load(), elapsed, done.load() / elapsed, cpu,
              done.load() ? cpu * 100000.0 / static_cast<double>(done.load()) : 0.0, bytes.load() / elapsed / 1e6,
              bytes.load() ? cpu * 1e3 / (static_cast<double>(bytes.load()) / 1e6) : 0.0,
              done.load() ? static_cast<double>(switches) / static_cast<double>(done.load()) : 0.0);
  if (failed.load()) std::printf("first failure: %s\n", firstFailure.c_str());
  return failed.load() ? 1 : 0;
}
