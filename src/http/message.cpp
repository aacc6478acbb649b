#include "http/message.h"

#include <algorithm>

#include "http/header_util.h"

namespace bm::http {

std::string Url::text() const {
  std::string out = scheme + "://" + host;
  if (port != "80") out += ":" + port;
  return out + target;
}

void Request::setHeader(std::string_view name, std::string value) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (!equalsIgnoreCase(it->name, name)) continue;
    it->value = std::move(value);
    headers.erase(std::remove_if(std::next(it), headers.end(),
                                 [&](const Header& h) { return equalsIgnoreCase(h.name, name); }),
                  headers.end());
    return;
  }
  headers.push_back({std::string(name), std::move(value)});
}

const std::string* Request::header(std::string_view name) const { return findHeader(headers, name); }

}  // namespace bm::http
