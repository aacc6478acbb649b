// Content decoding. The first byte picks the mode: decode the rest as gzip, raw deflate or Brotli under the
// 64 MiB cap, or compress the rest with one of the three and decode it back. In both, the cap must hold at
// the exact length: a limit of the decoded size passes and one byte less fails with the cap's text.
#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/content_decoding.h"
#include "http/exchange.h"

namespace {

using bm::fuzz::check;
using bm::http::Coding;

constexpr std::size_t kRecheckUpTo = 1 << 20;
constexpr Coding kCodings[] = {Coding::Gzip, Coding::Deflate, Coding::Brotli};

std::string zlibCompress(std::string_view in, int windowBits, int level) {
  z_stream z{};
  check(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate finishes");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string brotliCompress(std::string_view in, int quality) {
  std::size_t n = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(n ? n : 16, '\0');
  n = out.size();
  check(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                              reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) == BROTLI_TRUE,
        "brotli compresses");
  out.resize(n);
  return out;
}

bm::Result<std::string> decode(Coding coding, std::string encoded, std::size_t limit) {
  static bm::http::BodyBudget budget;
  bm::http::BodyCharge charge(budget);
  return bm::http::decodeBody(coding, std::move(encoded), limit, charge);
}

bool isCapFailure(const std::string& text) { return text.starts_with("decoded body exceeds the limit of "); }

// The cap is exact: `decoded` fits a limit of its own size and not one byte less.
void checkCap(Coding coding, const std::string& encoded, const std::string& decoded) {
  auto same = decode(coding, encoded, decoded.size());
  check(same.ok() && same.value() == decoded, "a limit of the decoded size passes", same.ok() ? "" : same.failure());
  if (decoded.empty()) return;
  auto less = decode(coding, encoded, decoded.size() - 1);
  check(!less.ok() && isCapFailure(less.failure()), "one byte below the decoded size fails with the cap text",
        less.ok() ? "" : less.failure());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t mode = data[0];
  const Coding coding = kCodings[(mode & 0x7f) % 3];

  if (mode & 0x80) {
    const int level = (mode >> 2) % 10;
    std::string encoded;
    switch (coding) {
      case Coding::Gzip: encoded = zlibCompress(rest, 16 + 15, level); break;
      case Coding::Deflate: encoded = zlibCompress(rest, -15, level); break;
      default: encoded = brotliCompress(rest, level); break;
    }
    auto decoded = decode(coding, encoded, bm::http::kMaxBodyBytes);
    check(decoded.ok(), "a compressed body decodes", decoded.ok() ? "" : decoded.failure());
    check(decoded.value() == rest, "decoding gives the original back");
    checkCap(coding, encoded, decoded.value());
    // A cut stream never decodes to the whole body.
    if (encoded.size() > 1) {
      auto cut = decode(coding, encoded.substr(0, encoded.size() - 1), bm::http::kMaxBodyBytes);
      check(!cut.ok() || cut.value() != rest || rest.empty(), "a truncated stream does not pass whole");
    }
    return 0;
  }

  const std::string encoded(rest);
  auto decoded = decode(coding, encoded, bm::http::kMaxBodyBytes);
  if (!decoded) {
    check(!decoded.failure().empty(), "failures have a text");
    // What fails under the full cap for a reason other than size fails under any smaller one.
    if (!isCapFailure(decoded.failure())) {
      auto small = decode(coding, encoded, 1024);
      check(!small.ok(), "a malformed stream fails under a smaller cap too");
    }
    return 0;
  }
  check(decoded.value().size() <= bm::http::kMaxBodyBytes, "decoded size within the cap");
  // Large outputs (bombs) are costly to decode twice more; the boundary is as well tested on small ones.
  if (decoded.value().size() <= kRecheckUpTo) checkCap(coding, encoded, decoded.value());
  return 0;
}
