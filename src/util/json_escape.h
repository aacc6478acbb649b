#pragma once
// JSON string escaping shared by every encoder of the tool: RFC 8259 plus \u003c \u003e \u0026 for < > &,
// \u2028 and \u2029, and \ufffd for each byte that is not part of valid UTF-8.
#include <string>
#include <string_view>

namespace bm {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace bm
