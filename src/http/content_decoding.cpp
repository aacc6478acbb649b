#include "http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace bm::http {
namespace {

std::string tooLarge(std::size_t limit) {
  return "decoded body exceeds the limit of " + std::to_string(limit) + " bytes";
}

// Where a decoder writes. The buffer starts at four times the input, doubles whenever the decoder fills it and
// stops one byte beyond the limit: a decoder may fill the buffer exactly and only report the end on the next
// call. Every size is charged to the budget before it is taken.
class DecodedOutput {
 public:
  DecodedOutput(std::size_t inputSize, std::size_t limit, BodyCharge& charge)
      : firstSize_(std::max<std::size_t>(inputSize * 4, 4096)), limit_(limit), charge_(charge) {}

  // Before each decoder step: grows a full buffer, or fails when the body is already beyond the limit or the
  // budget cannot cover more.
  Failure makeRoom() {
    if (produced_ < out_.size()) return std::nullopt;
    if (out_.size() > limit_) return Fail{FailureKind::Body, tooLarge(limit_)};
    const std::size_t size = std::min(limit_ + 1, out_.empty() ? firstSize_ : out_.size() * 2);
    if (!charge_.cover(size)) return Fail{FailureKind::Body, charge_.budget().overBudgetText()};
    out_.resize(size);
    return std::nullopt;
  }
  char* next() { return out_.data() + produced_; }
  std::size_t room() const { return out_.size() - produced_; }
  void wrote(std::size_t n) { produced_ += n; }

  // The decoded body once the stream has ended.
  Result<std::string> take() {
    if (produced_ > limit_) return Fail{FailureKind::Body, tooLarge(limit_)};
    out_.resize(produced_);
    return std::move(out_);
  }

 private:
  const std::size_t firstSize_;
  const std::size_t limit_;
  BodyCharge& charge_;
  std::string out_;
  std::size_t produced_ = 0;
};

// windowBits 16+15 reads a gzip wrapper only; -15 reads raw deflate only, so a zlib-wrapped body fails.
Result<std::string> inflateBody(std::string_view in, int windowBits, const char* name, std::size_t limit,
                                BodyCharge& charge) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return Fail{FailureKind::Body, std::string(name) + ": cannot initialise"};
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  DecodedOutput out(in.size(), limit, charge);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t inLeft = in.size();
  for (;;) {
    if (auto failure = out.makeRoom()) return std::move(failure).fail();
    uInt chunkIn = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
    uInt chunkOut = static_cast<uInt>(std::min<std::size_t>(out.room(), 1u << 30));
    z.avail_in = chunkIn;
    z.next_out = reinterpret_cast<Bytef*>(out.next());
    z.avail_out = chunkOut;
    int rc = inflate(&z, Z_NO_FLUSH);
    inLeft -= chunkIn - z.avail_in;
    out.wrote(chunkOut - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && inLeft == 0 && z.avail_out != 0)
      return Fail{FailureKind::Body, std::string(name) + ": unexpected EOF"};
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      return Fail{FailureKind::Body,
                  std::string(name) + ": invalid stream" + (z.msg ? std::string(": ") + z.msg : std::string())};
  }
  return out.take();
}

Result<std::string> brotliBody(std::string_view in, std::size_t limit, BodyCharge& charge) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return Fail{FailureKind::Body, "brotli: cannot initialise"};
  DecodedOutput out(in.size(), limit, charge);
  const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(in.data());
  std::size_t availIn = in.size();
  for (;;) {
    if (auto failure = out.makeRoom()) return std::move(failure).fail();
    uint8_t* nextOut = reinterpret_cast<uint8_t*>(out.next());
    const std::size_t room = out.room();
    std::size_t availOut = room;
    auto rc = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.wrote(room - availOut);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Fail{FailureKind::Body, "brotli: unexpected EOF"};
    if (rc == BROTLI_DECODER_RESULT_ERROR)
      return Fail{FailureKind::Body,
                  std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
  }
  return out.take();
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
