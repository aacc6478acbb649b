#include "api/calendar_endpoints.h"

#include <string>

#include "api/call.h"

namespace bm {

Failure getCalendar(http::HttpAgent& givenAgent, std::string_view target, Calendar& calendar) {
  return api::getRecord(givenAgent, target, target, calendar);
}

Failure getHomeCalendar(http::HttpAgent& givenAgent, std::string_view id, Calendar& calendar) {
  return getCalendar(givenAgent, "/api/v1/home/" + std::string(id) + "/calendar", calendar);
}

}  // namespace bm
