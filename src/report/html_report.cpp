// A placeholder page until the real renderer lands: the verdict and the record, nothing fetched.
#include "report/html_report.h"

#include <boost/json/serialize.hpp>

namespace bm::report {
namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string renderHtmlReport(const boost::json::object& report) {
  const auto* result = report.if_contains("result");
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Run report</title></head><body>"
         "<h1>Run report</h1><pre>" +
         escaped(result ? boost::json::serialize(*result) : std::string("no result")) + "</pre></body></html>\n";
}

}  // namespace bm::report
