/*
 * Tests how settings are read from the environment and how console and result lines are written.
 * Code that changes the environment, the working directory or the log runs in a child process, so
 * none of that leaks into other tests; the parent then compares the child's output and the file it
 * left.
 */
#include "control/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "log/logs.h"
#include "support/child_process.h"

namespace bm {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Settings, DefaultsAndVerbatimValues) {
  auto outcome = testing::runInChild([] {
    for (const char* v : {"BENCH_ID", "TARGET_IP_ADDR", "TARGET_PORT", "DATA_PATH"}) ::unsetenv(v);
    Env d = readEnv();
    ::setenv("BENCH_ID", "", 1);
    ::setenv("TARGET_PORT", "", 1);
    ::setenv("DATA_PATH", "/data/", 1);
    // Unset and empty differ: an unset variable gets its default, while an empty one stays empty,
    // which leaves the base URL ending in a bare colon.
    Env e = readEnv();
    std::string out = d.BenchId + "|" + d.TargetIpAddr + "|" + d.TargetPort + "|" + d.DataPath + "|" + baseURLOf(d) +
                      "\n" + e.BenchId + "|" + e.TargetPort + "|" + e.DataPath + "|" + baseURLOf(e);
    (void)!::write(1, out.data(), out.size());
  });
  EXPECT_EQ(outcome.out,
            "**benchid**|127.0.0.1|1323|../../webapp/backend/mysql/data|http://127.0.0.1:1323\n"
            "||/data/|http://127.0.0.1:");
}

TEST(ConsoleLog, LineLayout) {
  const std::string line = formatConsoleLine("[id] ", "hello", "/x/y/load_run.cpp", 42);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[id\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d load_run\.cpp:42: hello\n)")))
      << line;
  // A message that already ends in a newline must not get a second one.
  EXPECT_EQ(formatConsoleLine("[] ", "x\n", "a.cpp", 1).back(), '\n');
  EXPECT_EQ(formatConsoleLine("[] ", "x\n", "a.cpp", 1).find("\n\n"), std::string::npos);
}

TEST(ResultLog, StartReplacesTheOldFileWhichThenHoldsExactlyTheRecord) {
  // The process id keeps test processes running side by side out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("bm_settings_" + std::to_string(::getpid()));
  fs::create_directories(dir / "work");
  std::ofstream(dir / "bench.log") << "old record\n";
  auto outcome = testing::runInChild([&] {
    // The log is expected one level above the working directory, hence the work subdirectory.
    fs::current_path(dir / "work");
    ::setenv("BENCH_ID", "b1", 1);
    setUpSettingsAndLogs();
    consoleLog("console only");
    resultLog("{\"pass\":true}");
  });
  // Equality of the whole file shows both that the old record is gone and that the console line
  // stayed out.
  EXPECT_EQ(readFile(dir / "bench.log"), "{\"pass\":true}\n");
  EXPECT_NE(outcome.out.find("[b1] "), std::string::npos);
  EXPECT_NE(outcome.out.find("{\"pass\":true}\n"), std::string::npos);
  EXPECT_EQ((fs::status(dir / "bench.log").permissions() & fs::perms::owner_write), fs::perms::owner_write);
  fs::remove_all(dir);
}

TEST(ResultLog, AnUnwritableDirectoryStillReachesStandardOutput) {
  auto outcome = testing::runInChild([] {
    fs::current_path("/");  // "../bench.log" is then /bench.log; whether or not it opens, stdout gets the line
    openResultLog("/nonexistent-dir/bench.log");
    resultLog("{}");
  });
  EXPECT_EQ(outcome.out, "{}\n");
}

}  // namespace
}  // namespace bm
