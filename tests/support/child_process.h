#pragma once
// Runs a function in a forked child with its standard output captured: for code that ends the process.
#include <functional>
#include <string>

namespace bm::testing {

struct ChildOutcome {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out;      // everything the child wrote to standard output
};

ChildOutcome runInChild(const std::function<void()>& body);

}  // namespace bm::testing
