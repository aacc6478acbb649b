#pragma once
// The development run: chosen scenarios once each, in a fixed order, on one agent.
#include <string>

namespace bm {

struct Model;

struct DevScenarios {
  bool s11 = false, s12 = false, s13 = false, s14 = false;
  bool s21 = false, s22 = false, s23 = false;
  bool s41 = false, s42 = false;
};

void devBenchmark(const std::string& baseURL, const std::string& dataPath, Model& m, const DevScenarios& which);

}  // namespace bm
