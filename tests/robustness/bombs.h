#pragma once
// Compressed bodies that inflate to gigabytes of zeros, made in milliseconds.
#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace bm::test {

// A valid gzip stream of `mebibytes` MiB of zeros: one fully flushed deflate block of a MiB, repeated (a full
// flush leaves no reference to earlier data, so copies of the block chain up), then the final block and the
// trailer with the combined checksum.
inline std::string gzipOfZeros(std::uint32_t mebibytes) {
  constexpr uLong kBlock = 1 << 20;
  const std::string zeros(kBlock, '\0');
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string block(deflateBound(&z, kBlock) + 64, '\0'), tail(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = kBlock;
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(block.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = static_cast<uInt>(tail.size());
  deflate(&z, Z_FINISH);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);

  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  uLong crc = 0;
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out.reserve(out.size() + block.size() * mebibytes + tail.size() + 8);
  for (std::uint32_t i = 0; i < mebibytes; ++i) {
    out += block;
    crc = i == 0 ? blockCrc : crc32_combine(crc, blockCrc, kBlock);
  }
  out += tail;
  const std::uint32_t size = mebibytes << 20;  // ISIZE is the length modulo 2^32
  for (std::uint32_t v : {static_cast<std::uint32_t>(crc), size})
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
  return out;
}

// A Brotli stream of `mebibytes` MiB of zeros, encoded a MiB at a time.
inline std::string brotliOfZeros(std::uint32_t mebibytes) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 1);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, 24);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  uint8_t buffer[1 << 16];
  for (std::uint32_t fed = 0; fed <= mebibytes; ++fed) {
    const bool last = fed == mebibytes;
    std::size_t availIn = last ? 0 : zeros.size();
    const auto* in = reinterpret_cast<const uint8_t*>(zeros.data());
    do {
      std::size_t availOut = sizeof buffer;
      uint8_t* o = buffer;
      BrotliEncoderCompressStream(s, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &availIn, &in,
                                  &availOut, &o, nullptr);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
    } while (availIn > 0 || BrotliEncoderHasMoreOutput(s) || (last && !BrotliEncoderIsFinished(s)));
  }
  BrotliEncoderDestroyInstance(s);
  return out;
}

}  // namespace bm::test
