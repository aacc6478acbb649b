#pragma once
// The procedure that every API operation follows: build the request, send it, check the status with the
// bot rules, read the body, decode it, and turn each failure into its catalogue form. Each call is one
// exchange of the agent's visit, named by its operation and ended here with the call's outcome.
#include <string>
#include <string_view>

#include "failure/catalogue.h"
#include "http/agent.h"
#include "models/json_decode.h"
#include "trace/routes.h"
#include "util/result.h"

namespace bm::api {

struct ApiCall {
  trace::Operation operation;
  std::string_view target;        // as given to buildRequest
  std::string_view statusTarget;  // named by a status failure (searches leave the query out)
  bool sendsRecord = false;       // reservations and cancellation: "request" failure, JSON Content-Type
  std::string body;
  std::string_view method = {};   // empty: the operation's own; an unnamed operation must give one

  std::string_view methodToSend() const { return method.empty() ? trace::routeOf(operation).method : method; }
};

struct CallAnswer {
  Failure failure;
  bool refused = false;  // a bot turned away with 503: success with nothing read
  http::Body body;       // the whole body of a 200 answer; null otherwise
};

// Leaves the exchange open: the caller ends it with `ended` once the body is decoded and checked.
CallAnswer callApi(http::HttpAgent& givenAgent, ApiCall call);

// Ends the agent's exchange with the call's outcome and passes the outcome on.
inline Failure ended(http::HttpAgent& givenAgent, Failure failure) {
  givenAgent.visit().exchangeEnded(failure);
  return failure;
}

// GET whose answer decodes into `record`; a refused bot gets the empty record.
template <class Record>
Failure getRecord(http::HttpAgent& givenAgent, trace::Operation operation, std::string_view target,
                  std::string_view statusTarget, Record& record) {
  record = Record{};
  CallAnswer answer = callApi(givenAgent, {operation, target, statusTarget, false, {}, "GET"});
  if (answer.failure || answer.refused) return ended(givenAgent, std::move(answer.failure));
  if (Failure failure = decodeJson(answer.body, record))
    return ended(givenAgent, colonFailure(FailureKind::Decode, *failure));
  return ended(givenAgent, std::nullopt);
}

// GET whose bytes are read and not looked at.
Failure getBytes(http::HttpAgent& givenAgent, trace::Operation operation, std::string_view target);

// A reservation or cancellation: JSON body (possibly empty), answered by an ApiResult that must say true.
Failure sendForResult(http::HttpAgent& givenAgent, trace::Operation operation, std::string_view target,
                      std::string body, std::string_view method = {});

}  // namespace bm::api
