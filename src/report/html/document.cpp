/*
 * Looks up members of a parsed JSON object by key and expected type, and gives null, an empty
 * value or the caller's default where the lookup fails. A null object counts as a missing member,
 * so lookups can be nested without a check between them.
 */
#include "report/html/document.h"

#include <cmath>

namespace bm::report::doc {

const json::object* objectIn(const json::object* o, std::string_view key) {
  const json::value* v = o ? o->if_contains(key) : nullptr;
  return v ? v->if_object() : nullptr;
}

const json::array* arrayIn(const json::object* o, std::string_view key) {
  const json::value* v = o ? o->if_contains(key) : nullptr;
  return v ? v->if_array() : nullptr;
}

// The view points into the document's own string, so it must not outlive or cross a change of the
// document.
std::string_view textIn(const json::object* o, std::string_view key) {
  const json::value* v = o ? o->if_contains(key) : nullptr;
  const json::string* s = v ? v->if_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

double asNumber(const json::value& v, double otherwise) {
  if (auto* d = v.if_double()) return *d;
  if (auto* i = v.if_int64()) return static_cast<double>(*i);
  if (auto* u = v.if_uint64()) return static_cast<double>(*u);
  return otherwise;
}

double numberIn(const json::object* o, std::string_view key, double otherwise) {
  const json::value* v = o ? o->if_contains(key) : nullptr;
  return v ? asNumber(*v, otherwise) : otherwise;
}

// NaN as the default makes a missing member and one of another type fail the same finite test.
bool hasNumber(const json::object* o, std::string_view key) { return std::isfinite(numberIn(o, key, std::nan(""))); }

std::vector<const json::object*> objectsIn(const json::object* o, std::string_view key) {
  std::vector<const json::object*> out;
  if (const json::array* a = arrayIn(o, key))
    for (const json::value& v : *a)
      if (const json::object* item = v.if_object()) out.push_back(item);
  return out;
}

}  // namespace bm::report::doc
