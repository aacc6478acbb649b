#pragma once
// Invalid UTF-8 in decoded strings: every byte that does not belong to a valid sequence becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace bm {

// Offset of the first byte that does not belong to a valid sequence, or s.size().
std::size_t validUtf8Length(std::string_view s);

// Repairs s[from..]; `from` must lie on a sequence boundary.
void repairUtf8(std::string& s, std::size_t from = 0);

// Rewrites each JSON escape of a UTF-16 surrogate that is not part of a valid pair as \ufffd (same
// length, so byte positions stay). False when there was none.
bool replaceLoneSurrogates(std::string& json);

}  // namespace bm
