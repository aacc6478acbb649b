#include "api/call.h"

#include "api/bot_user_agent.h"

namespace bm::api {

CallAnswer callApi(http::HttpAgent& givenAgent, ApiCall call) {
  CallAnswer answer;
  auto request = givenAgent.buildRequest(call.method, call.target, std::move(call.body));
  if (!request) {
    answer.failure =
        call.sendsRecord ? colonFailure(FailureKind::Request, request.failure()) : std::move(request).fail();
    return answer;
  }
  if (call.sendsRecord) request->setHeader("Content-Type", "application/json");

  auto response = givenAgent.sendRequest(request.value());
  if (!response) {
    probe::failedWith(response.kind());
    answer.failure = colonFailureOrTimeOut(FailureKind::Response, std::move(response).fail());
    return answer;
  }
  http::Response& r = response.value();  // closes when it goes out of scope, whatever the path

  if (const int status = r.status(); status != 200) {
    if (isContainedInBotUserAgent(givenAgent.name())) {
      if (status == 503) {
        answer.refused = true;
      } else {
        answer.failure = catalogueFailure(FailureKind::Bot);
      }
    } else {
      answer.failure = statusFailure(status, call.statusTarget);
    }
    r.close();
    return answer;
  }

  auto body = r.readBody();
  r.close();
  if (!body) {
    probe::failedWith(body.kind());
    answer.failure = colonFailureOrTimeOut(FailureKind::Body, std::move(body).fail());
    return answer;
  }
  answer.body = std::move(body.value());
  return answer;
}

Failure ended(Failure failure) {
  probe::exchangeEnded(failure);
  return failure;
}

Failure getBytes(http::HttpAgent& givenAgent, std::string_view target) {
  return ended(callApi(givenAgent, {"GET", target, target, false, {}}).failure);
}

Failure sendForResult(http::HttpAgent& givenAgent, std::string_view method, std::string_view target,
                      std::string body) {
  CallAnswer answer = callApi(givenAgent, {method, target, target, true, std::move(body)});
  if (answer.failure || answer.refused) return ended(std::move(answer.failure));
  ApiResult result;
  if (Failure failure = decodeJson(*answer.body, result)) return ended(colonFailure(FailureKind::Decode, *failure));
  if (!result.Result) return ended(catalogueFailure(FailureKind::Result));
  return ended(std::nullopt);
}

}  // namespace bm::api
