#pragma once
#include <string>

namespace bm {

// Walks once through every endpoint; a failing step ends the process with a fatal error.
void compatibilityCheck(const std::string& baseURL);

}  // namespace bm
