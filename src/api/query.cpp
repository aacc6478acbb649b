/*
 * Builds query strings by sorting the pairs, escaping both halves and joining them; withQuery puts
 * the result behind a path.
 */
#include "api/query.h"

#include <algorithm>

namespace bm {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Read as unsigned, so that a byte from 0x80 up still gives table indexes of 0 to 15: 0xC3
  // becomes %C3.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

std::string encodeQuery(QueryPairs pairs) {
  // Stable, so pairs with equal keys keep the caller's order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A pair adds at least "=", so out is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    appendEscaped(out, key);
    out.push_back('=');
    appendEscaped(out, value);
  }
  return out;
}

std::string withQuery(std::string_view path, QueryPairs pairs) {
  std::string out(path);
  std::string query = encodeQuery(std::move(pairs));
  if (!query.empty()) out.append("?").append(query);
  return out;
}

}  // namespace bm
