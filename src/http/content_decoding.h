#pragma once
// Decoding of compressed response bodies: gzip (RFC 1952), raw deflate (RFC 1951), Brotli (RFC 7932).
#include <cstddef>
#include <string>
#include <string_view>

#include "http/body.h"
#include "util/result.h"

namespace bm::http {

enum class Coding { Identity, Gzip, Deflate, Brotli };

// The coding named by the first Content-Encoding value, compared exactly: "GZIP", "x-gzip" or a list such as
// "gzip, br" name no coding we decode.
Coding codingOf(const std::string* firstContentEncoding);

// Decodes a whole body, its memory charged to `charge` as it grows (an identity body is passed through
// uncharged); fails on a malformed or truncated stream, or when the result would exceed `limit` or the budget.
Result<std::string> decodeBody(Coding coding, std::string encoded, std::size_t limit, BodyCharge& charge);

}  // namespace bm::http
