#pragma once
// The per-agent response cache: entries keyed by full URL, behind a readers-writer lock.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/body.h"
#include "http/message.h"
#include "http/cache_control.h"
#include "http/http_date.h"

namespace bm::http {

struct CacheEntry {
  SysTime storedAt;
  CacheDirectives requestDirectives;
  CacheDirectives responseDirectives;
  std::optional<SysTime> expires;
  std::optional<SysTime> date;
  std::optional<SysTime> lastModified;
  std::string etag;
  std::vector<std::string> varyNames;
  std::string varyKey;
  int status = 0;
  std::vector<Header> headers;
  Body body;
};

// Names from every Vary line, split at commas, trimmed, sorted.
std::vector<std::string> varyNamesOf(const std::vector<Header>& responseHeaders);
// For each name, the request's values joined with ", "; the pieces concatenated.
std::string varyKeyOf(const std::vector<std::string>& names, const Request& request);
bool isFresh(const CacheEntry& entry, const Request& request, SysTime now);
bool isStorableStatus(int status);

class ResponseCache {
 public:
  std::shared_ptr<const CacheEntry> lookup(const std::string& url) const;
  void store(const std::string& url, std::shared_ptr<const CacheEntry> entry);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const CacheEntry>> entries_;
};

}  // namespace bm::http
