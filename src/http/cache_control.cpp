/*
 * Parses Cache-Control lines into one CacheDirectives. parseCacheControl hands its lines in turn
 * to parseLine, which walks each with a Cursor and adds to the same result, so a repeated
 * directive overwrites the earlier argument. Unknown names are kept in the map, and the first
 * malformed directive fails the whole parse.
 */
#include "http/cache_control.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace bm::http {
namespace {

constexpr std::array<std::string_view, 4> kDeltaSeconds = {"max-age", "s-maxage", "min-fresh", "max-stale"};
// Names in neither list, such as no-cache and private, are accepted with or without an argument.
constexpr std::array<std::string_view, 6> kNoArgument = {"must-revalidate", "no-store",       "no-transform",
                                                         "public",          "proxy-revalidate", "only-if-cached"};

bool isTokenChar(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 may
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool contains(auto list, std::string_view name) { return std::find(list.begin(), list.end(), name) != list.end(); }

// Deltas beyond 2^31 are treated as 2^31 (RFC 7234 section 1.2.1).
constexpr std::int64_t kDeltaCap = std::int64_t{1} << 31;

// peek does not check the end, so callers test done first.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return s[i]; }
  void skipSpace() {
    while (!done() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
};

Result<bool> parseLine(std::string_view line, CacheDirectives& out) {
  Cursor c{line};
  for (;;) {
    c.skipSpace();
    if (c.done()) return true;
    // Empty list elements are skipped, so ", ,no-store" parses.
    if (c.peek() == ',') {
      ++c.i;
      continue;
    }
    std::size_t start = c.i;
    while (!c.done() && isTokenChar(c.peek())) ++c.i;
    // A directive must begin with a token character: "=5" fails here, before an empty name could
    // reach the map.
    if (c.i == start)
      return Fail{FailureKind::Transport,
                  "invalid Cache-Control directive at \"" + std::string(line.substr(start)) + "\""};
    std::string name(line.substr(start, c.i - start));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    c.skipSpace();
    bool hasArgument = false;
    std::string argument;
    if (!c.done() && c.peek() == '=') {
      ++c.i;
      c.skipSpace();
      hasArgument = true;
      if (!c.done() && c.peek() == '"') {
        ++c.i;
        bool closed = false;
        while (!c.done()) {
          char ch = line[c.i++];
          // A backslash takes the next character literally, so an escaped quote does not close the
          // string. Commas inside the quotes stay part of the argument.
          if (ch == '\\' && !c.done()) {
            argument += line[c.i++];
          } else if (ch == '"') {
            closed = true;
            break;
          } else {
            argument += ch;
          }
        }
        if (!closed) return Fail{FailureKind::Transport, "Cache-Control: missing closing quote in " + name};
      } else {
        std::size_t vstart = c.i;
        while (!c.done() && isTokenChar(c.peek())) ++c.i;
        argument = std::string(line.substr(vstart, c.i - vstart));
      }
      c.skipSpace();
    }
    // Directives need a comma between them: "max-age=60 public" fails here.
    if (!c.done() && c.peek() != ',')
      return Fail{FailureKind::Transport, "Cache-Control: unexpected text after " + name};

    if (contains(kNoArgument, name) && hasArgument)
      return Fail{FailureKind::Transport, "Cache-Control: " + name + " takes no argument"};
    // max-stale may stand alone, but once it has an "=" it needs digits like the others.
    if (contains(kDeltaSeconds, name) && !(name == "max-stale" && !hasArgument)) {
      // The empty test is needed because all_of accepts an empty range, as "max-age=" would give.
      if (argument.empty() || !std::all_of(argument.begin(), argument.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return Fail{FailureKind::Transport,
                    "Cache-Control: " + name + " needs delta-seconds, got \"" + argument + "\""};
      std::int64_t value = 0;
      // Capping at each digit prevents overflow: from 2147483648 the next step gives at most
      // 21474836489, which fits in 64 bits and is cut back to the cap.
      for (char ch : argument) value = std::min(kDeltaCap, value * 10 + (ch - '0'));
      if (name == "max-age") out.maxAge = value;
    }
    if (name == "must-revalidate") out.mustRevalidate = true;
    if (name == "no-store") out.noStore = true;
    out.all[name] = std::move(argument);
  }
}

}  // namespace

Result<CacheDirectives> parseCacheControl(const std::vector<std::string>& lines) {
  CacheDirectives out;
  for (const auto& line : lines) {
    auto ok = parseLine(line, out);
    if (!ok) return std::move(ok).fail();
  }
  return out;
}

}  // namespace bm::http
