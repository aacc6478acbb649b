#pragma once
// bench-compare's command line.
#include <iosfwd>
#include <string>
#include <vector>

namespace bm::compare {

// `BASE NEW [--out DIR]` or `B1 B2 ... -- N1 N2 ... [--out DIR]`. Returns the exit status: 0 when written, 2 on
// bad input or usage (one line on `err`).
int command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bm::compare
