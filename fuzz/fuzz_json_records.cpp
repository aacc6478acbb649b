// JSON records: every decodable record type picked by the first byte. The decoder must give what it gives
// without its quick path for well-formed answers. A body that decodes must encode, and the encoding must
// decode to the same record. With the top bit of the first byte set, the rest is
// one text instead: its escaped form must read back (through Boost's own parser) as the text with every
// bad UTF-8 byte replaced, and the decoder's repair must agree.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_utf8.h"
#include "models/json_decode.h"
#include "models/json_encode.h"
#include "models/utf8_repair.h"
#include "util/json_escape.h"

namespace {

using bm::fuzz::check;

template <class T>
void roundTrip(std::string_view body) {
  T first, full;
  const bm::Failure failure = bm::decodeJson(body, first);
  const bm::Failure fullFailure = bm::decodeJsonFully(body, full);
  check(failure == fullFailure, "the quick path fails as the full decoder does", failure ? *failure : "");
  check(first == full, "the quick path decodes as the full decoder does", body);
  if (failure) return;
  auto encoded = bm::encodeJson(first);
  check(encoded.ok(), "a decoded record encodes", encoded.ok() ? std::string_view{} : encoded.failure());
  T second;
  bm::Failure again = bm::decodeJson(encoded.value(), second);
  check(!again, "the encoding of a decoded record decodes", again ? *again : encoded.value());
  check(second == first, "decode(encode(record)) == record", encoded.value());
  auto reencoded = bm::encodeJson(second);
  check(reencoded.ok() && reencoded.value() == encoded.value(), "encoding is stable", encoded.value());
}

void escapedText(std::string_view text) {
  const std::string expected = bm::fuzz::replaceBadBytes(text);
  std::string repaired(text);
  bm::repairUtf8(repaired);
  check(repaired == expected, "repairUtf8 replaces exactly the bad bytes", text);

  std::string out;
  bm::appendJsonString(out, text);
  for (unsigned char c : out) check(c >= 0x20 && c != '<' && c != '>' && c != '&', "escaped text has no raw control or <>&", out);
  check(bm::fuzz::replaceBadBytes(out) == out, "escaped text is valid UTF-8", out);
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(out, ec);
  check(!ec && v.is_string(), "escaped text parses as a JSON string", out);
  const auto& s = v.get_string();
  check(std::string_view(s.data(), s.size()) == expected, "escaped text reads back", out);

  // The same text as a field value through our decoder.
  std::string body = "{\"language\":" + out + "}";
  bm::ServerInfo info;
  bm::Failure failure = bm::decodeJson(body, info);
  check(!failure, "an escaped text decodes", body);
  check(info.Language == expected, "decoded text equals the repaired text", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t pick = data[0];
  if (pick & 0x80) {
    escapedText(body);
    return 0;
  }
  switch (pick % 10) {
    case 0: roundTrip<bm::Home>(body); break;
    case 1: roundTrip<bm::Activity>(body); break;
    case 2: roundTrip<bm::HomeList>(body); break;
    case 3: roundTrip<bm::ActivityList>(body); break;
    case 4: roundTrip<bm::HomeReservations>(body); break;
    case 5: roundTrip<bm::ActivityReservations>(body); break;
    case 6: roundTrip<bm::ApiResult>(body); break;
    case 7: roundTrip<bm::Calendar>(body); break;
    case 8: roundTrip<bm::ServerInfo>(body); break;
    case 9: roundTrip<bm::PostDataResult>(body); break;
  }
  return 0;
}
