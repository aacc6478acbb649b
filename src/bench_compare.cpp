// Entry of bench-compare: two runs' reports in, compare.json and compare.html out.
#include <iostream>
#include <string>
#include <vector>

#include "compare/command.h"

int main(int argc, char** argv) {
  return bm::compare::command(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
