#pragma once
// The reset call: asks the target to return to its initial data and learns its implementation language.
#include <string>
#include <string_view>

namespace bm {

// The target's Language, unchanged (possibly empty). Any failure ends the process through raiseFatalError:
// a target that was not reset cannot be measured.
std::string initializeAPIServer(std::string_view baseURL);

}  // namespace bm
