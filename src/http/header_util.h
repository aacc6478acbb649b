#pragma once
// Case-insensitive header lookups shared by requests, responses and the cache.
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace bm::http {

bool equalsIgnoreCase(std::string_view a, std::string_view b);
// The first value of a header, or nullptr.
const std::string* findHeader(const std::vector<Header>& headers, std::string_view name);
// Every value of a header, in order.
std::vector<std::string> headerValues(const std::vector<Header>& headers, std::string_view name);
void removeHeader(std::vector<Header>& headers, std::string_view name);
std::string_view trimSpace(std::string_view s);

}  // namespace bm::http
