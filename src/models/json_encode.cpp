/*
 * Writes records as JSON by walking the same kind of field tables that decoding uses. encode picks
 * the table for the static type and appendRecord appends its fields to one string, calling itself
 * for nested records and list elements. A real that JSON cannot express stops the walk, and the
 * false result travels up through the recursion to encode, which turns the text in failure into a
 * Marshal failure.
 */
#include "models/json_encode.h"

#include <charconv>
#include <cmath>

#include "models/record_fields.h"
#include "util/json_escape.h"

namespace bm {
namespace {

using json_fields::FieldKind;
using json_fields::RecordOps;

// T must be the type that f.kind stands for, as nothing checks the cast. addr takes a mutable
// pointer, hence the const_cast; the record is only read.
template <class T>
const T& at(const void* record, const json_fields::FieldDef& f) {
  return *static_cast<const T*>(f.addr(const_cast<void*>(record)));
}

// On false, out is left with an unfinished object, so the caller must discard it.
bool appendRecord(std::string& out, const void* record, const RecordOps& ops, std::string& failure) {
  out.push_back('{');
  bool first = true;
  for (const auto& f : ops.fields) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');  // keys are plain ASCII
    out.append(f.key);
    out.append("\":");
    // There is no default: a new FieldKind needs a case here, or its key would be written without
    // a value.
    switch (f.kind) {
      case FieldKind::Text: appendJsonString(out, at<std::string>(record, f)); break;
      case FieldKind::PlaceText: appendJsonString(out, at<Text>(record, f)); break;
      case FieldKind::Int: {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no
        // terminating zero, so the end comes from r.ptr.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, at<int64_t>(record, f));
        out.append(buf, r.ptr);
        break;
      }
      case FieldKind::Real:
        if (!appendJsonReal(out, at<double>(record, f))) {
          // For a NaN in field k of record R the text reads "json: unsupported value nan in R.k".
          failure = "json: unsupported value " + std::to_string(at<double>(record, f)) + " in " +
                    std::string(ops.name) + "." + std::string(f.key);
          return false;
        }
        break;
      case FieldKind::Flag: out.append(at<bool>(record, f) ? "true" : "false"); break;
      case FieldKind::Record:
        if (!appendRecord(out, f.addr(const_cast<void*>(record)), *f.inner, failure)) return false;
        break;
      case FieldKind::List: {
        const void* list = f.addr(const_cast<void*>(record));
        out.push_back('[');
        for (std::size_t i = 0, n = f.inner->size(list); i < n; ++i) {
          // The comma goes before every element but the first, so an empty list gives [].
          if (i) out.push_back(',');
          if (!appendRecord(out, f.inner->at(list, i), *f.inner, failure)) return false;
        }
        out.push_back(']');
        break;
      }
    }
  }
  out.push_back('}');
  return true;
}

template <class T>
Result<std::string> encode(const T& record) {
  std::string out, failure;
  if (!appendRecord(out, &record, json_fields::opsOf<T>(), failure)) return Fail{FailureKind::Marshal, failure};
  return out;
}

}  // namespace

bool appendJsonReal(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  // Enough for both forms: the fixed one is limited to values below 1e21, and the shortest
  // scientific form of a double stays under 30 characters.
  char buf[40];
  const double a = std::fabs(value);
  // Zero is tested apart because it lies below 1e-6 and would otherwise be written as 0e+00.
  // 0.000001 and 100 stay in fixed form.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, r.ptr);
    return true;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::size_t n = r.ptr - buf;
  // Two exponent digits are printf's habit; a single one reads the same: "1e-07" → "1e-7".
  if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    // For "1e-07" n is 5: the 7 moves over the 0 and n becomes 4. "1e-10" has no leading zero and
    // is kept, and positive exponents start at 21 here.
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
  return true;
}

// encode is local to this file, so a record type can be encoded by callers only through an
// overload here.
Result<std::string> encodeJson(const Home& r) { return encode(r); }
Result<std::string> encodeJson(const Activity& r) { return encode(r); }
Result<std::string> encodeJson(const HomeList& r) { return encode(r); }
Result<std::string> encodeJson(const ActivityList& r) { return encode(r); }
Result<std::string> encodeJson(const HomeReservation& r) { return encode(r); }
Result<std::string> encodeJson(const HomeReservations& r) { return encode(r); }
Result<std::string> encodeJson(const ActivityReservation& r) { return encode(r); }
Result<std::string> encodeJson(const ActivityReservations& r) { return encode(r); }
Result<std::string> encodeJson(const ReservingHome& r) { return encode(r); }
Result<std::string> encodeJson(const ReservingActivity& r) { return encode(r); }
Result<std::string> encodeJson(const ApiResult& r) { return encode(r); }
Result<std::string> encodeJson(const CalendarDateItem& r) { return encode(r); }
Result<std::string> encodeJson(const Calendar& r) { return encode(r); }
Result<std::string> encodeJson(const Initialize& r) { return encode(r); }
Result<std::string> encodeJson(const ServerInfo& r) { return encode(r); }
Result<std::string> encodeJson(const PostDataResult& r) { return encode(r); }

}  // namespace bm
