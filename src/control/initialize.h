#pragma once
// The reset call: asks the target to return to its initial data and learns its implementation language.
#include <string>
#include <string_view>

#include "http/transport.h"
#include "trace/visit.h"

namespace bm {

// The target's Language, unchanged (possibly empty). Any failure ends the process through raiseFatalError:
// a target that was not reset cannot be measured. The reset is one exchange of `visit`, ended here.
std::string initializeAPIServer(http::Transport& transport, trace::Visit& visit, std::string_view baseURL);

}  // namespace bm
