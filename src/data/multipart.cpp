/*
 * Produces the random boundary, the header value that announces it and the body that uses it; the
 * same boundary must go to both the header and the body.
 */
#include "data/multipart.h"

#include <random>

namespace bm {

std::string newBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;  // the system's entropy source: boundaries must not repeat across runs
  std::string out;
  out.reserve(60);
  for (int i = 0; i < 30; ++i) {
    const unsigned byte = device() & 0xffu;
    // High half first: the byte 0xa7 becomes "a7".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xfu]);
  }
  return out;
}

std::string multipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string multipartFileBody(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                              std::string_view content) {
  std::string body;
  body.reserve(content.size() + 256);
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"").append(fieldName);
  body.append("\"; filename=\"").append(fileName).append("\"\r\n");
  body.append("Content-Type: application/octet-stream\r\n\r\n");
  body.append(content);
  // The leading CRLF belongs to the delimiter, not to the content, so a file without a final
  // newline still arrives unchanged.
  body.append("\r\n--").append(boundary).append("--\r\n");
  return body;
}

}  // namespace bm
