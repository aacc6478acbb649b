/*
 * Decides which responses may be stored and whether a stored one still answers a request, and
 * keeps the entries themselves. An entry carries the sorted Vary names and the key that varyKeyOf
 * builds from them; isFresh rebuilds that key from the new request and compares the two. lookup
 * leaves freshness unchecked, so a hit has yet to pass isFresh.
 */
#include "http/response_cache.h"

#include <algorithm>
#include <mutex>

#include "http/header_util.h"

namespace bm::http {

std::vector<std::string> varyNamesOf(const std::vector<Header>& headers) {
  std::vector<std::string> names;
  for (const auto& line : headerValues(headers, "Vary")) {
    std::string_view rest = line;
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view name = trimSpace(rest.substr(0, comma));
      if (!name.empty()) names.emplace_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string varyKeyOf(const std::vector<std::string>& names, const Request& request) {
  std::string key;
  for (const auto& name : names) {
    auto values = headerValues(request.headers, name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) key += ", ";
      key += values[i];
    }
  }
  return key;
}

// Each lifetime given must hold: with a max-age of 60 and an Expires 30 seconds away, the entry is
// stale after 30. Both limits are inclusive, and without either the entry is never fresh.
bool isFresh(const CacheEntry& e, const Request& request, SysTime now) {
  if (e.responseDirectives.mustRevalidate) return false;
  if (varyKeyOf(e.varyNames, request) != e.varyKey) return false;
  const std::int64_t maxAge = e.responseDirectives.maxAge;
  if (maxAge <= 0 && !e.expires) return false;
  if (maxAge > 0 && now > e.storedAt + std::chrono::seconds(maxAge)) return false;
  if (e.expires && now > *e.expires) return false;
  return true;
}

bool isStorableStatus(int status) {
  switch (status) {
    case 200: case 203: case 204: case 206: case 300: case 301:
    case 404: case 405: case 410: case 414: case 501:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<const CacheEntry> ResponseCache::lookup(const std::string& url) const {
  // The shared_ptr keeps an entry alive for its reader after store has replaced it.
  std::shared_lock lock(mu_);
  auto it = entries_.find(url);
  return it == entries_.end() ? nullptr : it->second;
}

void ResponseCache::store(const std::string& url, std::shared_ptr<const CacheEntry> entry) {
  std::unique_lock lock(mu_);
  entries_[url] = std::move(entry);
}

}  // namespace bm::http
