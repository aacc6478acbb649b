/*
 * Writes a request as one curl command for a POSIX shell. The method, the URL, each header line
 * and the body go through shellQuoted, so that the shell hands each one to curl as a single word.
 */
#include "report/curl_line.h"

namespace bm::report {

std::string shellQuoted(std::string_view word) {
  std::string out;
  // An empty word is not plain: written bare it would vanish from the command, so it comes out as
  // a pair of quotes.
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_-") == std::string_view::npos;
  if (plain) return std::string(word);
  out.reserve(word.size() + 2);
  out += '\'';
  for (char c : word) {
    if (c == '\'') {
      // Ends the quoted part, adds an escaped quote and starts a new part: it's becomes 'it'\''s'.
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
  // --data-binary makes curl send POST, so a GET with a body must name its method too.
  if (method != "GET" || !body.empty()) out.append(" -X ").append(shellQuoted(method));
  out.append(" ").append(shellQuoted(url));
  while (!headerLines.empty()) {
    const std::size_t end = headerLines.find('\n');
    const std::string_view line = headerLines.substr(0, end);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      const bool empty = line.find_first_not_of(' ', colon + 1) == std::string_view::npos;
      // "Name:" would make curl drop the header; "Name;" sends it empty.
      out.append(" -H ").append(shellQuoted(empty ? std::string(line.substr(0, colon)) + ";" : std::string(line)));
    }
    if (end == std::string_view::npos) break;
    headerLines.remove_prefix(end + 1);
  }
  if (!body.empty()) out.append(" --data-binary ").append(shellQuoted(body));
  return out;
}

}  // namespace bm::report
