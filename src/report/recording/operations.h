#pragma once
// The operation of an exchange whose caller named none: its path matched against the endpoints' routes, or
// "other". Every API call names its own; this serves agents used outside the API calls.
#include <string_view>

#include "trace/routes.h"

namespace bm::report {

trace::Operation operationOfPath(std::string_view method, std::string_view path);

}  // namespace bm::report
