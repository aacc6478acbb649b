/*
 * Fetches a calendar through api::getRecord, either from a ready target or from a home's id.
 */
#include "api/calendar_endpoints.h"

#include <string>

#include "api/call.h"

namespace bm {

using trace::Operation;

// Runs as Operation::Unnamed, since a bare target does not tell which route it belongs to.
Failure getCalendar(http::HttpAgent& givenAgent, std::string_view target, Calendar& calendar) {
  return api::getRecord(givenAgent, Operation::Unnamed, target, target, calendar);
}

Failure getHomeCalendar(http::HttpAgent& givenAgent, std::string_view id, Calendar& calendar) {
  const std::string target = trace::pathOf(Operation::HomeCalendar, id);
  return api::getRecord(givenAgent, Operation::HomeCalendar, target, target, calendar);
}

}  // namespace bm
