// The catalogue CSV reader and the two number conversions. Whatever reads must read the same after being
// written back with every field quoted; each field then goes through both conversions, which must agree
// with the C library's strtoll/strtod on the texts that their grammar accepts.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/conversions.h"
#include "data/csv_reader.h"
#include "fuzz_check.h"

namespace {

using bm::fuzz::check;

// Reads each input as CSV, writes the records back through quoteAll with either line ending, reads
// them again and compares, then hands every field to checkInteger and checkFloat. A failed check
// aborts the run, while input that the reader refuses ends quietly once its failure text is
// checked. quoteAll doubles a quote inside a field, so a"b is written as "a""b", and commas and
// line breaks stay inside their field.
std::string quoteAll(const std::vector<bm::CsvRecord>& records, bool crlf) {
  std::string out;
  for (const auto& r : records) {
    for (std::size_t i = 0; i < r.Fields.size(); ++i) {
      if (i) out.push_back(',');
      out.push_back('"');
      for (char c : r.Fields[i]) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
    out.append(crlf ? "\r\n" : "\n");
  }
  return out;
}

bool isDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Drops one sign at most: "+-5" leaves "-5", which isDigits then refuses.
std::string_view unsigned_(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool decimalGrammar(std::string_view s) {
  s = unsigned_(s);
  std::size_t i = 0, intDigits = 0, fracDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
  }
  // A digit on either side of the point is enough: "5." and ".5" pass, while "." and a lone sign
  // do not.
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The exponent needs a digit of its own: "1e+" leaves an empty rest, which isDigits refuses.
    if (!isDigits(s.substr(i))) return false;
    return true;
  }
  return i == s.size();
}

void checkInteger(const std::string& text) {
  auto got = bm::parseInteger(text);
  const bool grammar = isDigits(unsigned_(text));
  // Settled before strtoll is asked, because strtoll skips leading blanks and stops at a stray
  // character: it would read " 12" and "12x" as 12.
  if (!grammar) {
    check(!got.ok(), "parseInteger refuses text outside its grammar", text);
    return;
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would pass
  // for a new one. 9223372036854775807 still fits; one more sets ERANGE, and parseInteger must
  // then fail.
  errno = 0;
  char* end = nullptr;
  const long long want = std::strtoll(text.c_str(), &end, 10);
  const bool inRange = errno != ERANGE;
  check(got.ok() == inRange, "parseInteger fails exactly when out of range", text);
  if (got.ok()) check(got.value() == want, "parseInteger agrees with strtoll", text);
  if (!got.ok()) check(got.failure().starts_with("string2integer: parsing \""), "integer failure wording", got.failure());
}

void checkFloat(const std::string& text) {
  auto got = bm::parseFloat64(text);
  if (!decimalGrammar(text)) {
    check(!got.ok(), "parseFloat64 refuses text outside its grammar", text);
    return;
  }
  errno = 0;
  const double want = std::strtod(text.c_str(), nullptr);
  // ERANGE alone is not enough, since strtod may also set it on underflow: 1e400 gives infinity
  // and must fail, while 1e-400 must still be read.
  const bool overflow = errno == ERANGE && std::isinf(want);
  check(got.ok() == !overflow, "parseFloat64 fails exactly on overflow", text);
  if (got.ok()) {
    const double v = got.value();
    // Comparing bytes tells -0.0 from 0.0, which == would call equal.
    check(std::memcmp(&v, &want, sizeof v) == 0, "parseFloat64 agrees with strtod bit for bit", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // Short inputs also go to the conversions whole, which reaches texts the CSV layer would split.
  if (size <= 64) {
    // The C functions need the terminating null that a string gives and the raw input lacks.
    const std::string text(content);
    checkInteger(text);
    checkFloat(text);
  }
  auto records = bm::readCsv(content);
  if (!records) {
    check(records.failure().starts_with("line "), "CSV failures name the line", records.failure());
    return 0;
  }
  int64_t lastLine = 0;
  for (const auto& r : records.value()) {
    // Starting from 0, this also demands that the first record's line is at least 1.
    check(r.Line > lastLine, "record lines increase", content);
    lastLine = r.Line;
    check(!r.Fields.empty() && r.Fields.size() == records.value().front().Fields.size(), "records are equally wide", content);
  }
  for (bool crlf : {false, true}) {
    const std::string written = quoteAll(records.value(), crlf);
    auto again = bm::readCsv(written);
    check(again.ok(), "quoted records read back", written);
    // Must hold before the loop below, which indexes both lists by the same i.
    check(again.value().size() == records.value().size(), "same record count after quoting", written);
    for (std::size_t i = 0; i < again.value().size(); ++i)
      check(again.value()[i].Fields == records.value()[i].Fields, "same fields after quoting", written);
  }
  for (const auto& r : records.value())
    for (const auto& f : r.Fields) {
      checkInteger(f);
      checkFloat(f);
    }
  return 0;
}
