#pragma once
// Escaping, figure formats and table cells of the HTML report.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bm::report {

// Text for element content or a quoted attribute value: & < > " ' become references, so that nothing the
// target sent can open a tag or leave an attribute.
void appendHtml(std::string& out, std::string_view text);
std::string html(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` that does not split a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, std::size_t max_bytes);

// Figures as people read them; a value that is not finite shows as "–".
std::string formatCount(double n);      // 1234567 → "1,234,567"
std::string formatMs(double ms);        // 0.85, 12.3, 1,234: about three significant digits
std::string formatShare(double share);  // 0.423 → "42.3%"
std::string formatSeconds(double s);    // "12.3 s"
std::string formatBytes(double bytes);  // "812 B", "1.2 MB"

// name="value", escaped, with a leading space.
std::string attr(std::string_view name, std::string_view value);
// A cell keyed by its column (data-col), so that tests read figures by column rather than by position.
void cell(std::string& out, std::string_view col, const std::string& shown, bool number = true);
void headRow(std::string& out, const std::vector<std::string_view>& titles);
// "and N more ..." after a capped list; nothing when nothing was left out.
void more(std::string& out, std::size_t left, std::string_view what);

}  // namespace bm::report
