#pragma once
// A plain byte-at-a-time UTF-8 check (RFC 3629), kept deliberately simple to compare the fast paths against.
#include <cstdint>
#include <string>
#include <string_view>

namespace bm::fuzz {

inline std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = at(i);
  std::size_t need;
  uint32_t cp, min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) need = 2, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) need = 3, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) need = 4, cp = c & 0x07, min = 0x10000;
  else return 0;
  if (s.size() - i < need) return 0;
  for (std::size_t k = 1; k < need; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (at(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return need;
}

// Each byte that starts no valid sequence becomes U+FFFD.
inline std::string replaceBadBytes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = sequenceLength(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace bm::fuzz
