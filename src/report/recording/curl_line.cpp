/*
 * Builds the command piece by piece, passing the method, URL, headers and body through shellQuoted
 * so that the shell takes each as one word.
 */
#include "report/recording/curl_line.h"

#include "trace/visit.h"

namespace bm::report {

std::string shellQuoted(std::string_view word) {
  std::string out;
  // An empty word is not plain: it becomes '' and so still counts as an argument.
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_-") == std::string_view::npos;
  if (plain) return std::string(word);
  out.reserve(word.size() + 2);
  out += '\'';
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string curlLine(std::string_view method, std::string_view url, std::string_view headerLines,
                     std::string_view body) {
  std::string out = "curl -i";
  // Given data, curl would switch to POST, so GET with a body is named too.
  if (method != "GET" || !body.empty()) out.append(" -X ").append(shellQuoted(method));
  out.append(" ").append(shellQuoted(url));
  trace::forEachHeader(headerLines, [&](std::string_view name, std::string_view value) {
    // "Name:" would make curl drop the header; "Name;" sends it empty.
    const std::string header = value.empty() ? std::string(name) + ";" : std::string(name) + ": " + std::string(value);
    out.append(" -H ").append(shellQuoted(header));
  });
  if (!body.empty()) out.append(" --data-binary ").append(shellQuoted(body));
  return out;
}

}  // namespace bm::report
