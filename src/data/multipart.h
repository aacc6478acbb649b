#pragma once
// A multipart/form-data body (RFC 7578) with one file part, built whole in memory so it is sent with
// its length.
#include <string>
#include <string_view>

namespace bm {

// 60 lower-case hexadecimal digits from 30 random bytes.
std::string newBoundary();

// "multipart/form-data; boundary=" + boundary
std::string multipartContentType(std::string_view boundary);

// One part carrying `content` unchanged as application/octet-stream, then the closing boundary.
std::string multipartFileBody(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                              std::string_view content);

}  // namespace bm
