#pragma once
// Invalid UTF-8 in decoded strings: every byte that does not belong to a valid sequence becomes U+FFFD.
#include <cstddef>
#include <string>

namespace bm {

// Repairs s[from..]; `from` must lie on a sequence boundary.
void repairUtf8(std::string& s, std::size_t from = 0);

}  // namespace bm
