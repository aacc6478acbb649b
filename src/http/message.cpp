/*
 * Assembles URL text in a buffer sized beforehand, and sets request headers so that one entry per
 * name remains.
 */
#include "http/message.h"

#include <algorithm>

#include "http/header_util.h"

namespace bm::http {

void Url::appendText(std::string& out) const {
  out.append(scheme).append("://").append(host);
  if (showsPort()) out.append(":").append(port);
  out.append(target);
}

std::size_t Url::textLength() const {
  return scheme.size() + 3 + host.size() + (showsPort() ? 1 + port.size() : 0) + target.size();
}

std::string Url::text() const {
  std::string out;
  out.reserve(textLength());
  appendText(out);
  return out;
}

void Request::setHeader(std::string_view name, std::string value) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (!equalsIgnoreCase(it->name, name)) continue;
    // The first match keeps its position and spelling; later duplicates are erased.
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
