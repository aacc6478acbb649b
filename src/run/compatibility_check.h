#pragma once
#include <string>

#include "run/run_tools.h"

namespace bm {

// Walks once through every endpoint; a failing step ends the process with a fatal error.
void compatibilityCheck(const RunTools& tools, const std::string& baseURL);

}  // namespace bm
