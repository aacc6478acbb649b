#pragma once
// The outcome of one scenario run. Its fields are Outcome's and public; scenarios set them through the three
// setters, which keep Pass, IsBot and Err in agreement.
#include "score/benchmark_result.h"
#include "util/result.h"

namespace bm {

struct ScenarioResult : Outcome {
  void setTrue() { Pass = true, IsBot = false, Err.reset(); }
  void setFalse(Fail err) { Pass = false, IsBot = false, Err = std::move(err); }
  void setBot() { Pass = true, IsBot = true, Err.reset(); }
};

}  // namespace bm
