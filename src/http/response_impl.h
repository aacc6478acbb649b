#pragma once
// What a Response holds: either a live exchange whose body is still on the wire, or a complete body.
#include <memory>
#include <string>
#include <vector>

#include "http/response.h"
#include "http/content_decoding.h"
#include "http/exchange.h"
#include "http/response_cache.h"
#include "trace/visit.h"

namespace bm::http {

struct Response::Impl {
  int status = 0;
  std::vector<Header> headers;
  // A cache answer, or a response just stored, reads its headers from the cache entry instead of a copy.
  std::shared_ptr<const CacheEntry> entry;
  std::unique_ptr<Exchange> live;
  Coding coding = Coding::Identity;
  Body body;  // decoded; set for cache answers and stored responses
  trace::Visit* visit = nullptr;  // the visit the exchange belongs to

  const std::vector<Header>& headerList() const { return entry ? entry->headers : headers; }
};

}  // namespace bm::http
