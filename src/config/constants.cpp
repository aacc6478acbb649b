#include "config/constants.h"

namespace bm {

const std::map<std::string, double, std::less<>>& scoreWeight() {
  static const std::map<std::string, double, std::less<>> table{{"go", 1.0}, {"java", 1.3}, {"python", 1.15}};
  return table;
}

const std::vector<std::map<int, int>>& numOfTasksByLevel() {
  static const std::vector<std::map<int, int>> table{
      {{11, 300}, {12, 300}, {13, 300}, {41, 30}},
      {{11, 150}, {12, 150}, {13, 150}, {14, 50}, {41, 100}},
      {{11, 300}, {12, 300}, {13, 300}, {14, 500}, {21, 200}, {22, 200}, {41, 150}, {42, 150}},
      {{11, 300}, {12, 300}, {13, 300}, {14, 600}, {21, 150}, {22, 200}, {23, 100}, {41, 50}, {42, 50}},
      {{11, 300}, {12, 300}, {13, 300}, {14, 300}, {21, 150}, {22, 150}, {23, 270}, {41, 50}, {42, 50}},
  };
  return table;
}

}  // namespace bm
