#pragma once
// HTTP dates (RFC 7231 section 7.1.1.1) and cookie dates (RFC 6265 section 5.1.1).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace bm::http {

using SysTime = std::chrono::system_clock::time_point;

// IMF-fixdate, always GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(SysTime t);
// IMF-fixdate, the obsolete RFC 850 form or asctime.
std::optional<SysTime> parseHttpDate(std::string_view text);
// The lenient cookie-date algorithm.
std::optional<SysTime> parseCookieDate(std::string_view text);

}  // namespace bm::http
