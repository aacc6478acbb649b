#include "data/conversions.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "failure/catalogue.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// The field in double quotes, with quotes, backslashes and control bytes escaped so it stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back('"');
  return out;
}

Fail failed(std::string_view op, std::string_view text, std::string_view why) {
  return Fail{FailureKind::Cast, std::string(op) + ": parsing " + quoted(text) + ": " + std::string(why)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits starting at i.
size_t digitRun(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  return j - i;
}

}  // namespace

Result<int64_t> parseInteger(std::string_view text) {
  constexpr std::string_view op = "string2integer";
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size() || digitRun(text, i) != text.size() - i) return failed(op, text, "invalid syntax");
  // Accumulate unsigned so that the most negative value fits.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const uint64_t d = uint64_t(text[i] - '0');
    if (v > (limit - d) / 10) return failed(op, text, "value out of range");
    v = v * 10 + d;
  }
  return negative ? int64_t(0 - v) : int64_t(v);
}

Result<double> parseFloat64(std::string_view text) {
  constexpr std::string_view op = "string2float64";
  // Check the whole grammar first: from_chars alone would also take "inf", "nan" and hex digits.
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  const size_t bodyStart = i;
  const size_t intDigits = digitRun(text, i);
  i += intDigits;
  size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    fracDigits = digitRun(text, i + 1);
    i += 1 + fracDigits;
  }
  if (intDigits + fracDigits == 0) return failed(op, text, "invalid syntax");
  const size_t mantissaEnd = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
    const size_t expDigits = digitRun(text, j);
    if (expDigits == 0) return failed(op, text, "invalid syntax");
    i = j + expDigits;
  }
  if (i != text.size()) return failed(op, text, "invalid syntax");

  const std::string_view body = text.substr(bodyStart);  // from_chars takes no leading '+'
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc()) return negative ? -v : v;
  if (r.ec != std::errc::result_out_of_range) return failed(op, text, "invalid syntax");

  // Out of range either way: tell overflow from underflow by the decimal magnitude of the value.
  int64_t order = 0;  // the value lies in [10^(order-1), 10^order) before the exponent
  size_t k = bodyStart;
  while (k < bodyStart + intDigits && text[k] == '0') ++k;
  if (k < bodyStart + intDigits) {
    order = int64_t(bodyStart + intDigits - k);
  } else {
    size_t f = bodyStart + intDigits + 1;
    while (f < mantissaEnd && text[f] == '0') ++f, --order;
  }
  int64_t exponent = 0;
  if (mantissaEnd < text.size()) {
    size_t j = mantissaEnd + 1;
    const bool expNegative = text[j] == '-';
    if (text[j] == '-' || text[j] == '+') ++j;
    for (; j < text.size() && exponent < 100000; ++j) exponent = exponent * 10 + (text[j] - '0');
    if (expNegative) exponent = -exponent;
  }
  if (order + exponent > 0) return failed(op, text, "value out of range");
  return negative ? -0.0 : 0.0;
}

int64_t string2integer(std::string_view text) {
  auto r = parseInteger(text);
  if (!r) raiseFatalError(colonFailure(FailureKind::Cast, r.failure()).text);
  return r.value();
}

double string2float64(std::string_view text) {
  auto r = parseFloat64(text);
  if (!r) raiseFatalError(colonFailure(FailureKind::Cast, r.failure()).text);
  return r.value();
}

}  // namespace bm
