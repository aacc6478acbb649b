/*
 * Header names are compared without regard to case by one shared function, so lookup, collection
 * and removal agree on which entries are the same header.
 */
#include "http/header_util.h"

#include <algorithm>

#include <boost/beast/core/string.hpp>

namespace bm::http {

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }

const std::string* findHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.name, name)) return &h.value;
  return nullptr;
}

std::vector<std::string> headerValues(const std::vector<Header>& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.name, name)) out.push_back(h.value);
  return out;
}

void removeHeader(std::vector<Header>& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return equalsIgnoreCase(h.name, name); });
}

// Strips spaces and tabs only, leaving line breaks alone. The result points into the caller's
// text, and a view holding nothing but blanks comes back empty.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace bm::http
