#pragma once
// The calendar of one home: on which dates it is free.
#include <string_view>

#include "http/agent.h"
#include "models/records.h"
#include "util/result.h"

namespace bm {

Failure getCalendar(http::HttpAgent& givenAgent, std::string_view target, Calendar& calendar);
// The home's id goes into the path as the target gave it.
Failure getHomeCalendar(http::HttpAgent& givenAgent, std::string_view id, Calendar& calendar);

}  // namespace bm
