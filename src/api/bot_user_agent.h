#pragma once
#include <string_view>

namespace bm {

// True when `userAgent` is, byte for byte, one of the bot user agents.
bool isContainedInBotUserAgent(std::string_view userAgent);

}  // namespace bm
