/*
 * Searches botUserAgentList from front to back; callApi uses the answer to judge failing statuses.
 */
#include "api/bot_user_agent.h"

#include <algorithm>

#include "config/constants.h"

namespace bm {

bool isContainedInBotUserAgent(std::string_view userAgent) {
  return std::find(botUserAgentList.begin(), botUserAgentList.end(), userAgent) != botUserAgentList.end();
}

}  // namespace bm
