#include "models/utf8_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace bm {
namespace {

// Long texts are checked in windows of 64 bytes, then 128, 256, ... whose ends move back to a sequence
// boundary: a character or a fault on either side of each window's end must come out the same.
TEST(Utf8Length, FaultsAndCharactersAtWindowEnds) {
  const struct {
    const char* name;
    std::string piece;
    bool valid;
  } pieces[] = {{"three-byte character", "東", true},
                {"four-byte character", "\xF0\x9F\x98\x80", true},
                {"stray byte", "\xFF", false},
                {"lone continuation", "\x80", false},
                {"cut sequence", "\xE6\x9D", false},
                {"surrogate", "\xED\xA0\x80", false},
                {"overlong", "\xC0\xAF", false}};
  for (const std::size_t windowEnd : {64u, 192u, 448u, 960u}) {
    for (std::size_t at = windowEnd - 4; at <= windowEnd + 1; ++at) {
      for (const auto& p : pieces) {
        const std::string text = std::string(at, 'a') + p.piece + std::string(3000, 'z');
        EXPECT_EQ(validUtf8Length(text), p.valid ? text.size() : at) << p.name << " at " << at;
      }
    }
  }
}

TEST(Utf8Length, ShortAndEmptyTexts) {
  EXPECT_EQ(validUtf8Length(""), 0u);
  EXPECT_EQ(validUtf8Length("東"), 3u);
  EXPECT_EQ(validUtf8Length("\xE6"), 0u);
  EXPECT_EQ(validUtf8Length("ab\xE6\x9D"), 2u);
}

TEST(Utf8Repair, EveryBadByteOfALongTextIsReplaced) {
  // Repair asks for the valid length again after each bad byte.
  std::string text;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    text += i % 7 == 0 ? "\xFF" : "東";
    want += i % 7 == 0 ? "\xEF\xBF\xBD" : "東";
  }
  repairUtf8(text);
  EXPECT_EQ(text, want);
}

}  // namespace
}  // namespace bm
