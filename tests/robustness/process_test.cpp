// The real program against a hostile target: it ends, with exactly one result record on standard output and
// the same record alone in "../bench.log".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostile_fixture.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
using test::FakeRequest;
using test::FakeResponse;

struct ProgramRun {
  int exitStatus = -1;  // -1: killed at the deadline or did not exit normally
  std::vector<std::string> records;  // standard output lines that hold a JSON object
  std::string benchLog;
};

// Runs the program in <temp>/work, so that its "../bench.log" lands in <temp>.
ProgramRun runBenchmarker(std::uint16_t port, std::chrono::seconds limit) {
  ProgramRun run;
  // The process id keeps tests in parallel processes out of each other's directories. Whatever an
  // earlier process with the same id left there is removed first, so an old bench.log cannot be
  // read as this run's.
  const fs::path root = fs::temp_directory_path() / ("bm-hostile-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "work");
  int out[2];
  // The flag closes both pipe ends when the child becomes the program. The copy that dup2 puts on
  // standard output does not carry it, so that is the one write end the program keeps.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    // 127 marks a child that never became the program, here and after a failed exec. The tests
    // expect 1, so it cannot pass for the program's own exit.
    if (::chdir((root / "work").c_str()) != 0) ::_exit(127);
    ::setenv("TARGET_IP_ADDR", "127.0.0.1", 1);
    ::setenv("TARGET_PORT", std::to_string(port).c_str(), 1);
    ::setenv("BENCH_ID", "hostile", 1);
    ::setenv("DATA_PATH", (root / "no-data").c_str(), 1);
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
    ::execl(BM_BENCHMARKER_PATH, BM_BENCHMARKER_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string stdoutText;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Reading ends at end of file, which comes once no write end is left open; this is why the
  // parent closes its own copy first. The wait is worked out anew from one fixed deadline, so
  // output that trickles in does not prolong the run.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    stdoutText.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed at the deadline did not exit normally, so its status stays -1.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  std::istringstream lines(stdoutText);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) run.records.push_back(line);
  std::ifstream log(root / "bench.log", std::ios::binary);
  run.benchLog.assign(std::istreambuf_iterator<char>(log), {});
  fs::remove_all(root);
  return run;
}

TEST_F(HostileTest, ProgramEndsWithOneRecordWhenEveryConnectionIsClosedAtOnce) {
  target_.setCloseOnAccept(true);
  const ProgramRun run = runBenchmarker(target_.port(), 30s);
  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_EQ(run.records.size(), 1u);
  BenchmarkResult expected;
  expected.Pass = false;
  expected.FailureReason = kFatalReason;
  expected.ErrorsDict[std::string(errorLog(FailureKind::Init))] = 1;
  EXPECT_EQ(run.records[0], expected.toJson());
  // The whole file is compared, so a second record, a leftover line or a missing line end would
  // show.
  EXPECT_EQ(run.benchLog, run.records[0] + "\n");
}

// The initialize call is answered with 200 and two bad bytes in the language, while each GET gets
// bytes that are not HTTP.
TEST_F(HostileTest, ProgramEndsWithOneValidRecordWhenTheTargetTurnsToGarbage) {
  target_.on("POST", "/api/v1/initialize", [](const FakeRequest&) {
    return FakeResponse{200, {}, "{\"language\":\"py\xfft\xc3hon\"}"};
  });
  target_.onPrefix("GET", "/", [](const FakeRequest&) {
    return FakeResponse{0, {}, "\xff\xfe garbage \xc3\r\n\r\n", test::Misbehaviour::Raw, true};
  });
  const ProgramRun run = runBenchmarker(target_.port(), 30s);
  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_EQ(run.benchLog, run.records[0] + "\n");
  boost::system::error_code ec;
  const boost::json::value record = boost::json::parse(run.records[0], ec);  // fails on invalid UTF-8
  ASSERT_FALSE(ec) << run.records[0];
  // Each bad byte becomes U+FFFD, which is EF BF BD in UTF-8. C3 opens a two-byte sequence, but
  // the h after it cannot continue one, so only C3 is replaced and the h stays.
  EXPECT_EQ(record.at("language").as_string(), "py\xEF\xBF\xBDt\xEF\xBF\xBDhon");
  const auto& errors = record.at("errors_dict").as_object();
  ASSERT_EQ(errors.size(), 1u);
  const std::string key(errors.begin()->key());
  const std::string response(errorLog(FailureKind::Response));
  EXPECT_TRUE(key.starts_with("Compatibility Check Error; " + response + ":")) << key;
}

}  // namespace
}  // namespace bm
