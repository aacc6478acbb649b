// Header values the agent interprets: Cache-Control lines, Set-Cookie lines (through a cookie jar) and
// HTTP dates. Each input line is tried as all of them.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "http/cache_control.h"
#include "http/cookie_jar.h"
#include "http/http_date.h"

namespace {

using bm::fuzz::check;
using namespace bm::http;

// Splits at each '\n' and drops the '\n' itself; a '\r' stays in its line. Empty lines in the
// middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b", and empty
// input gives no lines.
std::vector<std::string> linesOf(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const std::size_t nl = s.find('\n');
    out.emplace_back(s.substr(0, nl));
    // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

void cacheControl(const std::vector<std::string>& lines) {
  auto parsed = parseCacheControl(lines);
  if (!parsed) {
    check(!parsed.failure().empty(), "Cache-Control failures have a text");
    return;
  }
  const CacheDirectives& d = parsed.value();
  check(d.maxAge >= -1 && d.maxAge <= (std::int64_t{1} << 31), "max-age within [-1, 2^31]");
  // -1 stands for an absent max-age, so max-age=0 still counts as present.
  check((d.maxAge != -1) == d.has("max-age"), "max-age set exactly when present");
  check(d.noStore == d.has("no-store") && d.mustRevalidate == d.has("must-revalidate"), "flags follow the names");
  for (const auto& [name, arg] : d.all) {
    check(!name.empty(), "directive names are not empty");
    for (char c : name) check(!(c >= 'A' && c <= 'Z'), "directive names are lower case", name);
  }
  // Several lines mean the same as one line with the values joined by commas.
  std::string joined;
  // The comma follows the last line too: "a" and "b" become "a,b,", so the parser has to accept an
  // empty last element.
  for (const auto& l : lines) (joined += l) += ',';
  auto one = parseCacheControl({joined});
  check(one.ok() && one->all == d.all && one->maxAge == d.maxAge, "lines join with commas", joined);
}

// A fixed time, 2024-05-17 09:00 UTC, makes expiry come out the same whenever an input is run
// again.
const SysTime kNow = std::chrono::sys_days{std::chrono::year{2024} / 5 / 17} + std::chrono::hours{9};

// The jar is new for each input but shared by its lines, so a later line can meet cookies set by
// an earlier one.
void cookies(const std::vector<std::string>& lines) {
  const Url url{"http", "app.example.test", "80", "/api/v1/homes?x=1"};
  CookieJar jar;
  for (const auto& line : lines) {
    if (auto c = parseSetCookie(line)) {
      check(!c->name.empty(), "cookie names are not empty");
      if (c->path) check(c->path->starts_with("/"), "a kept Path starts with /", *c->path);
      if (c->domain) {
        for (char ch : *c->domain) check(!(ch >= 'A' && ch <= 'Z'), "Domain is lower case", *c->domain);
      }
    }
    // The raw line goes to the jar even when parseSetCookie refused it, so the jar's own handling
    // of bad lines runs too.
    jar.setCookie(url, line, kNow);
  }
  // The second time is 36500 days later, so an expiry between the two is seen from both sides.
  for (SysTime at : {kNow, kNow + std::chrono::hours(24 * 365 * 100)}) {
    const std::string header = jar.cookieHeader(url, at);
    check(header.empty() || !header.starts_with("; "), "cookie pairs are joined, not led, by \"; \"", header);
  }
  // A jar never sends a cookie to a host it does not domain-match.
  const Url other{"http", "elsewhere.invalid", "80", "/"};
  check(jar.cookieHeader(other, kNow).empty(), "cookies stay with their domain");
}

void dates(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (auto t = parseHttpDate(line)) {
      const std::string text = formatHttpDate(*t);
      auto again = parseHttpDate(text);
      // The comparison is in whole seconds, as the formatted text carries no fraction.
      check(again && *again == std::chrono::floor<std::chrono::seconds>(*t), "a parsed HTTP date formats and reads back", text);
    }
    (void)parseCookieDate(line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Split once; the three checks only read the lines, so none affects the next.
  const auto lines = linesOf({reinterpret_cast<const char*>(data), size});
  cacheControl(lines);
  cookies(lines);
  dates(lines);
  return 0;
}
