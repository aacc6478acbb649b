#include "http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <memory>

namespace bm::http {
namespace {

std::string tooLarge(std::size_t limit) {
  return "decoded body exceeds the limit of " + std::to_string(limit) + " bytes";
}

bool grow(std::string& out, std::size_t size, BodyCharge& charge) {
  if (!charge.cover(size)) return false;
  out.resize(size);
  return true;
}

// windowBits 16+15 reads a gzip wrapper only; -15 reads raw deflate only, so a zlib-wrapped body fails.
Result<std::string> inflateBody(std::string_view in, int windowBits, const char* name, std::size_t limit,
                                BodyCharge& charge) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return Fail{FailureKind::Body, std::string(name) + ": cannot initialise"};
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  std::string out;
  // One byte beyond the limit: a decoder may fill the buffer exactly and only report the end on the next call.
  const std::size_t room = limit + 1;
  if (!grow(out, std::min<std::size_t>(room, std::max<std::size_t>(in.size() * 4, 4096)), charge))
    return Fail{FailureKind::Body, charge.budget().overBudgetText()};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t inLeft = in.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() > limit) return Fail{FailureKind::Body, tooLarge(limit)};
      if (!grow(out, std::min(room, out.size() * 2), charge)) return Fail{FailureKind::Body, charge.budget().overBudgetText()};
    }
    uInt chunkIn = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
    uInt chunkOut = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    z.avail_in = chunkIn;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = chunkOut;
    int rc = inflate(&z, Z_NO_FLUSH);
    inLeft -= chunkIn - z.avail_in;
    produced += chunkOut - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && inLeft == 0 && z.avail_out != 0)
      return Fail{FailureKind::Body, std::string(name) + ": unexpected EOF"};
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      return Fail{FailureKind::Body,
                  std::string(name) + ": invalid stream" + (z.msg ? std::string(": ") + z.msg : std::string())};
  }
  if (produced > limit) return Fail{FailureKind::Body, tooLarge(limit)};
  out.resize(produced);
  return out;
}

Result<std::string> brotliBody(std::string_view in, std::size_t limit, BodyCharge& charge) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return Fail{FailureKind::Body, "brotli: cannot initialise"};
  std::string out;
  const std::size_t room = limit + 1;
  if (!grow(out, std::min<std::size_t>(room, std::max<std::size_t>(in.size() * 4, 4096)), charge))
    return Fail{FailureKind::Body, charge.budget().overBudgetText()};
  const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(in.data());
  std::size_t availIn = in.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() > limit) return Fail{FailureKind::Body, tooLarge(limit)};
      if (!grow(out, std::min(room, out.size() * 2), charge)) return Fail{FailureKind::Body, charge.budget().overBudgetText()};
    }
    uint8_t* nextOut = reinterpret_cast<uint8_t*>(out.data() + produced);
    std::size_t availOut = out.size() - produced;
    auto rc = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    produced = out.size() - availOut;
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Fail{FailureKind::Body, "brotli: unexpected EOF"};
    if (rc == BROTLI_DECODER_RESULT_ERROR)
      return Fail{FailureKind::Body,
                  std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
  }
  if (produced > limit) return Fail{FailureKind::Body, tooLarge(limit)};
  out.resize(produced);
  return out;
}

}  // namespace

Coding codingOf(const std::string* value) {
  if (!value) return Coding::Identity;
  if (*value == "gzip") return Coding::Gzip;
  if (*value == "deflate") return Coding::Deflate;
  if (*value == "br") return Coding::Brotli;
  return Coding::Identity;
}

Result<std::string> decodeBody(Coding coding, std::string encoded, std::size_t limit, BodyCharge& charge) {
  switch (coding) {
    case Coding::Gzip: return inflateBody(encoded, 16 + 15, "gzip", limit, charge);
    case Coding::Deflate: return inflateBody(encoded, -15, "flate", limit, charge);
    case Coding::Brotli: return brotliBody(encoded, limit, charge);
    case Coding::Identity: break;
  }
  if (encoded.size() > limit) return Fail{FailureKind::Body, tooLarge(limit)};
  return encoded;
}

}  // namespace bm::http
