#pragma once
// Invalid UTF-8 in decoded strings: every byte that does not belong to a valid sequence becomes U+FFFD.
#include <cstddef>
#include <string>

namespace bm {

// Repairs s[from..]; `from` must lie on a sequence boundary.
void repairUtf8(std::string& s, std::size_t from = 0);

// Rewrites each JSON escape of a UTF-16 surrogate that is not part of a valid pair as \ufffd (same
// length, so byte positions stay). False when there was none.
bool replaceLoneSurrogates(std::string& json);

}  // namespace bm
