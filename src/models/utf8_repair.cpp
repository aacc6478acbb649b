#include "models/utf8_repair.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bm {
namespace {

#if defined(__x86_64__)
// UTF-8 check 16 bytes at a time, by three nibble lookups per byte pair (Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte", 2021).
constexpr uint8_t kTooShort = 1 << 0;     // lead or ASCII followed by a lead; lead followed by ASCII
constexpr uint8_t kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;     // F4 90.., F5..
constexpr uint8_t kSurrogate = 1 << 4;    // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;    // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6; // F5.. 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;     // continuation followed by continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// Length of a leading run of whole 16-byte blocks in which every byte fits the bytes before it, found 64
// bytes at a time so that a bad byte stops the scan early. A sequence cut at the run's end is left for the
// caller to check.
__attribute__((target("ssse3"))) std::size_t validBlocksSsse3(const unsigned char* p, std::size_t n) {
  auto c = [](uint8_t v) { return static_cast<char>(v); };
  const __m128i byte1High = _mm_setr_epi8(
      c(kTooLong), c(kTooLong), c(kTooLong), c(kTooLong), c(kTooLong), c(kTooLong), c(kTooLong), c(kTooLong),
      c(kTwoConts), c(kTwoConts), c(kTwoConts), c(kTwoConts), c(kTooShort | kOverlong2), c(kTooShort),
      c(kTooShort | kOverlong3 | kSurrogate), c(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
  const uint8_t large = kCarry | kTooLarge | kTooLarge1000;
  const __m128i byte1Low = _mm_setr_epi8(
      c(kCarry | kOverlong3 | kOverlong2 | kOverlong4), c(kCarry | kOverlong2), c(kCarry), c(kCarry),
      c(kCarry | kTooLarge), c(large), c(large), c(large), c(large), c(large), c(large), c(large), c(large),
      c(large | kSurrogate), c(large), c(large));
  const __m128i byte2High = _mm_setr_epi8(
      c(kTooShort), c(kTooShort), c(kTooShort), c(kTooShort), c(kTooShort), c(kTooShort), c(kTooShort),
      c(kTooShort), c(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),
      c(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
      c(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
      c(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), c(kTooShort), c(kTooShort), c(kTooShort),
      c(kTooShort));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i third = _mm_set1_epi8(c(0xE0 - 0x80));
  const __m128i fourth = _mm_set1_epi8(c(0xF0 - 0x80));
  const __m128i high = _mm_set1_epi8(c(0x80));
  // Nonzero where the last block ends inside a sequence: a lead among its last three bytes.
  const __m128i openEnd = _mm_setr_epi8(c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xFF),
                                        c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xFF), c(0xF0 - 1), c(0xE0 - 1),
                                        c(0xC0 - 1));
  __m128i prev = _mm_setzero_si128();
  auto check = [&](__m128i in) __attribute__((target("ssse3"))) {
    const __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
    const __m128i b1h = _mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
    const __m128i b1l = _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, nibble));
    const __m128i b2h = _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(in, 4), nibble));
    const __m128i special = _mm_and_si128(_mm_and_si128(b1h, b1l), b2h);
    // Bytes two after an E0..EF lead or three after an F0.. lead must be continuations.
    const __m128i must23 = _mm_or_si128(_mm_subs_epu8(_mm_alignr_epi8(in, prev, 14), third),
                                        _mm_subs_epu8(_mm_alignr_epi8(in, prev, 13), fourth));
    return _mm_xor_si128(_mm_and_si128(must23, high), special);
  };
  const __m128i zero = _mm_setzero_si128();
  __m128i error = zero;
  std::size_t good = 0;
  for (std::size_t i = 0; i + 16 <= n; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // ASCII after a block that ends on a sequence boundary is valid as it stands.
    const bool prevOpen = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(prev, openEnd), zero)) != 0xFFFF;
    if (_mm_movemask_epi8(in) != 0 || prevOpen) error = _mm_or_si128(error, check(in));
    prev = in;
    if ((i + 16) % 64 == 0 || i + 32 > n) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, zero)) != 0xFFFF) break;
      good = i + 16;
    }
  }
  return good;
}

bool haveSsse3() {
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return have;
}
#endif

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

std::size_t validUtf8Length(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
#if defined(__x86_64__)
  if (n >= 16 && haveSsse3()) {
    i = validBlocksSsse3(p, n);
    // Go back to the lead byte of a sequence that may run past the checked blocks.
    for (std::size_t k = 1; k <= 3 && k <= i; ++k) {
      if ((p[i - k] & 0xC0) != 0x80) {
        if (p[i - k] >= 0xC0) i -= k;
        break;
      }
    }
  }
#endif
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
