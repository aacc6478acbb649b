#pragma once
// The procedure that every API operation follows: build the request, send it, check the status with the
// bot rules, read the body, decode it, and turn each failure into its catalogue form.
#include <string>
#include <string_view>

#include "failure/catalogue.h"
#include "http/agent.h"
#include "models/json_decode.h"
#include "util/exchange_probe.h"
#include "util/result.h"

namespace bm::api {

struct ApiCall {
  std::string_view method;
  std::string_view target;        // as given to buildRequest
  std::string_view statusTarget;  // named by a status failure (searches leave the query out)
  bool sendsRecord = false;       // reservations and cancellation: "request" failure, JSON Content-Type
  std::string body;
};

struct CallAnswer {
  Failure failure;
  bool refused = false;  // a bot turned away with 503: success with nothing read
  http::Body body;       // the whole body of a 200 answer; null otherwise
};

// Leaves the exchange's note open: the caller ends it once the body is decoded and checked.
CallAnswer callApi(http::HttpAgent& givenAgent, ApiCall call);

// Ends the exchange's note with the call's outcome and passes the outcome on.
Failure ended(Failure failure);

// GET whose answer decodes into `record`; a refused bot gets the empty record.
template <class Record>
Failure getRecord(http::HttpAgent& givenAgent, std::string_view target, std::string_view statusTarget,
                  Record& record) {
  record = Record{};
  CallAnswer answer = callApi(givenAgent, {"GET", target, statusTarget, false, {}});
  if (answer.failure || answer.refused) return ended(std::move(answer.failure));
  if (Failure failure = decodeJson(answer.body, record)) return ended(colonFailure(FailureKind::Decode, *failure));
  return ended(std::nullopt);
}

// GET whose bytes are read and not looked at.
Failure getBytes(http::HttpAgent& givenAgent, std::string_view target);

// A reservation or cancellation: JSON body (possibly empty), answered by an ApiResult that must say true.
Failure sendForResult(http::HttpAgent& givenAgent, std::string_view method, std::string_view target,
                      std::string body);

}  // namespace bm::api
