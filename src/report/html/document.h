#pragma once
// Reading the report document: a member that is missing or of another type reads as absent, so that no
// document can make the page fail.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string_view>
#include <vector>

namespace bm::report::doc {

namespace json = boost::json;

const json::object* objectIn(const json::object* o, std::string_view key);
const json::array* arrayIn(const json::object* o, std::string_view key);
std::string_view textIn(const json::object* o, std::string_view key);  // "" when absent
double asNumber(const json::value& v, double otherwise);
double numberIn(const json::object* o, std::string_view key, double otherwise = 0);
bool hasNumber(const json::object* o, std::string_view key);                              // present and finite
std::vector<const json::object*> objectsIn(const json::object* o, std::string_view key);  // the objects of a list

// What every part of the page reads.
struct Report {
  const json::object* root = nullptr;
  const json::object* settings = nullptr;
  const json::object* result = nullptr;
  std::vector<const json::object*> operations;

  explicit Report(const json::object& report)
      : root(&report),
        settings(objectIn(&report, "settings")),
        result(objectIn(&report, "result")),
        operations(objectsIn(&report, "operations")) {}
};

}  // namespace bm::report::doc
