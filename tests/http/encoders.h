/*
 * Turns a plain string into a gzip, zlib, raw deflate or Brotli body in one call; the three zlib
 * forms share one function and differ only in the window bits they pass.
 */
#pragma once
// Compressors for building encoded test bodies.
#include <brotli/encode.h>
#include <zlib.h>

#include <string>

namespace bm::http {

// windowBits: 16+15 gzip, 15 zlib wrapper, -15 raw deflate.
inline std::string deflateWith(const std::string& in, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings given to deflateInit2, so it is asked for afterwards. With
  // that much room a single deflate call with Z_FINISH can reach the end of the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
inline std::string gzipOf(const std::string& in) { return deflateWith(in, 16 + 15); }
inline std::string zlibOf(const std::string& in) { return deflateWith(in, 15); }
inline std::string rawDeflateOf(const std::string& in) { return deflateWith(in, -15); }

inline std::string brotliOf(const std::string& in) {
  // Goes in as the room available and comes back as the bytes written, which is why the resize
  // below uses it.
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

}  // namespace bm::http
