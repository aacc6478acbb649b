/*
 * Builds the small strings the report's HTML is assembled from: escaped text, rounded figures,
 * attributes, table cells. Functions that take `out` append to it and leave its earlier content
 * alone; the others return their result. Attribute values, cell contents and headings go through
 * html(), which relies on appendHtml(), while attribute names are written as they come. Figures
 * are tested for being finite before they are printed through one snprintf helper.
 */
#include "report/html/html_text.h"

#include <cmath>
#include <cstdio>

namespace bm::report {
namespace {

constexpr std::string_view kNoFigure = "\u2013";

std::string printed(const char* format, double value) {
  char buf[64];
  // snprintf returns the length the whole figure needs, even when that exceeds the buffer, so the
  // length is capped at the 63 characters really stored. A negative result means failure and gives
  // an empty string.
  int n = std::snprintf(buf, sizeof buf, format, value);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1) : std::string();
}

}  // namespace

void appendHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendHtml(out, text);
  return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. For the bytes 61 C3 A9 and a limit of 2 it is A9, a
  // continuation byte, so end drops to 1 and only 61 is kept.
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the sequence that would be cut; a sequence has at most
  // three, so a longer run (bytes that are not UTF-8) is cut where it stands.
  for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k) --end;
  return text.substr(0, end);
}

std::string formatCount(double n) {
  if (!std::isfinite(n)) return std::string(kNoFigure);
  std::string digits = printed("%.0f", std::fabs(n));
  std::string out = n <= -0.5 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come, this one included: 1234567 gets its commas at i = 1 and i =
    // 4, with 6 and 3 left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string formatMs(double ms) {
  if (!std::isfinite(ms)) return std::string(kNoFigure);
  double a = std::fabs(ms);
  // The limits sit where rounding would add a digit: 9.996 shows as "10.0" rather than "10.00",
  // and 999.96 as "1,000" rather than "1000.0".
  if (a < 9.995) return printed("%.2f", ms);
  if (a < 999.95) return printed("%.1f", ms);
  return formatCount(ms);
}

std::string formatShare(double share) {
  if (!std::isfinite(share)) return std::string(kNoFigure);
  return printed("%.1f", share * 100) + "%";
}

std::string formatSeconds(double s) {
  if (!std::isfinite(s)) return std::string(kNoFigure);
  return printed("%.1f", s) + " s";
}

std::string formatBytes(double bytes) {
  if (!std::isfinite(bytes)) return std::string(kNoFigure);
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  if (std::fabs(bytes) < 1000) return formatCount(bytes) + " B";
  double v = bytes;
  std::size_t unit = 0;
  // Divides on while the value would round to 1000 of its unit: 999,960 bytes become "1.00 MB",
  // not "1000 kB". TB is the last unit, so larger values just grow in it.
  for (v /= 1000; std::fabs(v) >= 999.95 && unit + 1 < std::size(kUnits); ++unit) v /= 1000;
  return printed(std::fabs(v) < 9.995 ? "%.2f" : std::fabs(v) < 99.95 ? "%.1f" : "%.0f", v) + " " + kUnits[unit];
}

std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + html(value) + "\"";
}

void cell(std::string& out, std::string_view col, const std::string& shown, bool number) {
  out += "<td" + std::string(number ? " class=\"num\"" : "") + attr("data-col", col) + ">" + html(shown) + "</td>";
}

void headRow(std::string& out, const std::vector<std::string_view>& titles) {
  out += "<thead><tr>";
  for (std::string_view t : titles) out += "<th>" + html(t) + "</th>";
  out += "</tr></thead>";
}

void more(std::string& out, std::size_t left, std::string_view what) {
  if (left == 0) return;
  // The attribute holds plain digits and the text grouped ones: 1234 and "1,234".
  out += "<p class=\"more\" data-more=\"" + std::to_string(left) + "\">and " + formatCount(static_cast<double>(left)) +
         " more " + html(what) + "</p>";
}

}  // namespace bm::report
