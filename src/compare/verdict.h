#pragma once
// A verdict, the word compare.json gives it and the class compare.html paints it with: the one map of each.
#include <string_view>

namespace bm::compare {

// CantTell: neither a change nor ruled out; an open interval is never "within noise".
enum class Verdict { Higher, Lower, WithinNoise, CantTell, New, Gone, None };

// Time figures are "faster"/"slower"; the others "higher"/"lower". Both: "within noise", "new", "gone".
enum class Sense { Time, Amount };

constexpr std::string_view verdictWord(Verdict v, Sense sense) {
  switch (v) {
    case Verdict::Higher: return sense == Sense::Time ? "slower" : "higher";
    case Verdict::Lower: return sense == Sense::Time ? "faster" : "lower";
    case Verdict::WithinNoise: return "within noise";
    case Verdict::CantTell: return "can't tell";
    case Verdict::New: return "new";
    case Verdict::Gone: return "gone";
    case Verdict::None: return "";
  }
  return "";
}

// Which way is worse: slower answers and more failures are, more answers per second is not.
enum class Good { Lower, Higher, Neither };

// The page's class of a verdict word as compare.json writes it: "worse", "better", "changed" (neither way is
// better), "noise", "unsure", "new", "gone"; "" for a figure without a verdict of its own.
constexpr std::string_view verdictClass(std::string_view word, Good good) {
  if (word == "new" || word == "gone") return word;
  if (word == "within noise") return "noise";
  if (word == "can't tell") return "unsure";
  const bool up = word == "slower" || word == "higher", down = word == "faster" || word == "lower";
  if (!up && !down) return "";
  if (good == Good::Neither) return "changed";
  return up == (good == Good::Lower) ? "worse" : "better";
}

}  // namespace bm::compare
