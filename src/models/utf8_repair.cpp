#include "models/utf8_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <simdjson.h>

namespace bm {
namespace {

// Length of the valid UTF-8 sequence at p (n bytes left), or 0 when its first byte is a bad byte.
// Overlong forms, surrogates and code points above U+10FFFF are invalid.
inline std::size_t sequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned c = p[0];
  auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return n >= 2 && cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

std::size_t firstBadByte(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = sequenceLength(p + i, n - i);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

}  // namespace

// Whole windows are checked by the library's vector code; a window ends where no sequence is cut, so a valid
// text passes every window. Windows start small and double, so that text with a bad byte early (and repair,
// which asks again after each one) does not pay for checking far past it.
std::size_t validUtf8Length(std::string_view s) {
  constexpr std::size_t kFirstWindow = 64;
  constexpr std::size_t kLargestWindow = 64 << 10;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (std::size_t window = kFirstWindow; i < n; window = std::min(window * 2, kLargestWindow)) {
    std::size_t end = std::min(n, i + window);
    for (int k = 0; k < 3 && end < n && (p[end] & 0xC0) == 0x80; ++k) --end;
    if (!simdjson::validate_utf8(s.data() + i, end - i)) break;
    i = end;
  }
  return i + firstBadByte(p + i, n - i);
}

void repairUtf8(std::string& s, std::size_t from) {
  const std::string_view v(s);
  std::size_t i = from + validUtf8Length(v.substr(from));
  if (i == v.size()) return;
  std::string out;
  out.reserve(v.size() + 16);
  out.append(v.substr(0, i));
  while (i < v.size()) {
    out.append("\xEF\xBF\xBD");
    ++i;
    const std::size_t run = validUtf8Length(v.substr(i));
    out.append(v.substr(i, run));
    i += run;
  }
  s = std::move(out);
}

namespace {

// The value of four hex digits at s[i..i+4), or -1.
int hex4(const std::string& s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

bool replaceLoneSurrogates(std::string& json) {
  bool replaced = false;
  for (std::size_t i = 0; i + 1 < json.size();) {
    if (json[i] != '\\') {
      ++i;
      continue;
    }
    if (json[i + 1] != 'u') {
      i += 2;  // any other escape, an escaped backslash too
      continue;
    }
    const int v = hex4(json, i + 2);
    if (v < 0xD800 || v > 0xDFFF) {
      i += 2;
      continue;
    }
    if (v <= 0xDBFF && i + 7 < json.size() && json[i + 6] == '\\' && json[i + 7] == 'u') {
      const int low = hex4(json, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    json.replace(i + 2, 4, "fffd");
    replaced = true;
    i += 6;
  }
  return replaced;
}

}  // namespace bm
