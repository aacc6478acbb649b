#pragma once
// What a Response holds: either a live exchange whose body is still on the wire, or a complete body.
#include <memory>
#include <string>
#include <vector>

#include "http/response.h"
#include "http/content_decoding.h"
#include "http/exchange.h"

namespace bm::http {

struct Response::Impl {
  int status = 0;
  std::vector<Header> headers;
  std::unique_ptr<Exchange> live;
  Coding coding = Coding::Identity;
  Body body;  // decoded; set for cache answers and stored responses
  std::string errorPrefix;
};

}  // namespace bm::http
