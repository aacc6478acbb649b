#pragma once
// A shell command that sends a request again with curl, for a developer to paste against their own target.
#include <string>
#include <string_view>

namespace bm::report {

// A word for a POSIX shell: as it is when it holds only letters, digits, - and _; otherwise single-quoted,
// each ' written as '\''.
std::string shellQuoted(std::string_view word);

// `headerLines` holds "Name: value\n" lines. GET without a body needs no -X; a body goes as it is.
std::string curlLine(std::string_view method, std::string_view url, std::string_view headerLines,
                     std::string_view body);

}  // namespace bm::report
