#pragma once
// A target that misbehaves on purpose, agents with short time limits, and what the failure texts must be.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "api/home_endpoints.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "http/transport.h"
#include "support/fake_target.h"
#include "util/allocator.h"

namespace bm {

class HostileTest : public ::testing::Test {
 protected:
  // Memory bounds hold for the allocator as the benchmarker sets it at start.
  static void SetUpTestSuite() { tuneAllocator(); }

  std::unique_ptr<http::HttpAgent> agentFor(const std::string& baseURL,
                                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto agent = http::HttpAgent::create(transport_, baseURL);
    EXPECT_TRUE(agent.ok());
    agent.value()->setName("ORB-Agent");
    agent.value()->setTimeLimit(limit);
    return std::move(agent.value());
  }
  std::unique_ptr<http::HttpAgent> makeAgent(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return agentFor(target_.baseURL(), limit);
  }

  // Every request, whatever its method and path, gets this answer.
  void answerAll(test::FakeResponse response) {
    target_.onPrefix("", "/", [response](const test::FakeRequest&) { return response; });
  }

  static Failure search(http::HttpAgent& agent, HomeList& homes) {
    return searchHomesWithDate(agent, "2021-10-01", "2021-10-03", 2, homes);
  }

  http::Transport transport_;
  test::FakeTarget target_;
};

// Of `kind`: its catalogue message, ":" and a detail that contains `part`.
inline testing::AssertionResult isColonFailure(const Failure& failure, CatalogueKind kind, std::string_view part) {
  if (!failure) return testing::AssertionFailure() << "no failure";
  const std::string prefix = std::string(errorLog(kind)) + ":";
  if (failure.kind() != kind.kind() || failure->rfind(prefix, 0) != 0 ||
      failure->find(part, prefix.size()) == std::string::npos || failure->find(timeOutErrorMsg) != std::string::npos)
    return testing::AssertionFailure() << "got: " << failure;
  return testing::AssertionSuccess();
}

// A time-out is passed on unchanged: its own kind, no catalogue message in front.
inline testing::AssertionResult isTimeOutFailure(const Failure& failure) {
  if (!failure) return testing::AssertionFailure() << "no failure";
  for (const CatalogueEntry& entry : failureCatalogue())
    if (failure->rfind(entry.message, 0) == 0) return testing::AssertionFailure() << "catalogue prefix: " << *failure;
  if (failure.kind() != FailureKind::TimeOut || failure->find(timeOutErrorMsg) == std::string::npos)
    return testing::AssertionFailure() << "got: " << failure;
  return testing::AssertionSuccess();
}

// ThreadSanitizer keeps about four bytes of shadow beside every byte the program touches; the bounds are
// about the program's own memory.
#if defined(__SANITIZE_THREAD__)
inline constexpr long kResidentPerProgramByte = 5;
#else
inline constexpr long kResidentPerProgramByte = 1;
#endif

// The growth of the process's peak resident size from the moment it is made (the peak is reset then).
class PeakRss {
 public:
  PeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = peakKiB();
  }
  long growthMiB() const { return (peakKiB() - start_) / 1024 / kResidentPerProgramByte; }

 private:
  static long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
  }
  long start_ = 0;
};

}  // namespace bm
