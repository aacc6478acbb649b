/*
 * Carries out one API exchange and sorts its result into a failure, a refused bot or a body.
 * callApi builds, sends and reads, while getBytes and sendForResult wrap it, judge the answer and
 * close the exchange through ended. When the agent's visit has a step open, the request and answer
 * are also copied into it for the trail; without one, the same calls run and nothing is noted.
 */
#include "api/call.h"

#include "api/bot_user_agent.h"

namespace bm::api {
namespace {

// The request headers that change what a target answers, as a replay must send them.
constexpr std::string_view kReplayedHeaders[] = {"User-Agent", "Content-Type", "If-None-Match", "If-Modified-Since"};

void appendHeaderLine(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\n");
}

// The URL is cleared first because appendText adds to what is there. Headers the request lacks are
// skipped, not written empty.
void noteRequest(trace::Step& step, const http::Request& request) {
  step.method = request.method;
  step.url.clear();
  request.url.appendText(step.url);
  for (std::string_view name : kReplayedHeaders)
    if (const std::string* v = request.header(name)) appendHeaderLine(step.requestHeaders, name, *v);
  if (!step.cookie.empty()) appendHeaderLine(step.requestHeaders, "Cookie", step.cookie);
  step.requestBody = request.body;
}

void noteAnswer(trace::Step& step, const http::Response& response) {
  step.status = response.status();
  for (const http::Header& h : response.headers()) appendHeaderLine(step.responseHeaders, h.name, h.value);
}

}  // namespace

CallAnswer callApi(http::HttpAgent& givenAgent, ApiCall call) {
  CallAnswer answer;
  trace::Visit& visit = givenAgent.visit();
  trace::Step* step = visit.stepBegun();
  const std::string_view method = call.methodToSend();
  auto request = givenAgent.buildRequest(method, call.target, std::move(call.body));
  if (!request) {
    // There is no request to copy from, so the step gets the method and the target as given.
    if (step) step->method = method, step->url = call.target;
    answer.failure =
        call.sendsRecord ? colonFailure(FailureKind::Request, request.failure()) : std::move(request).fail();
    return answer;
  }
  if (call.sendsRecord) request->setHeader("Content-Type", "application/json");

  auto response = givenAgent.sendRequest(request.value(), call.operation);
  // Noted before the response is checked, so that a failed send still leaves its request in the
  // trail.
  if (step) noteRequest(*step, request.value());
  if (!response) {
    visit.failedWith(response.kind());
    answer.failure = colonFailureOrTimeOut(FailureKind::Response, std::move(response).fail());
    return answer;
  }
  http::Response& r = response.value();  // closes when it goes out of scope, whatever the path
  if (step) noteAnswer(*step, r);

  if (const int status = r.status(); status != 200) {
    // Only a bot's 503 counts as a refusal, which leaves the failure empty. A bot that gets 500
    // has the Bot failure; any other agent gets a status failure, for 503 as well.
    if (isContainedInBotUserAgent(givenAgent.name())) {
      if (status == 503) {
        answer.refused = true;
      } else {
        answer.failure = catalogueFailure(FailureKind::Bot);
      }
    } else {
      answer.failure = statusFailure(status, call.statusTarget);
    }
    // What the target said with a failing status is the best evidence of why; read only for the trail.
    if (step && answer.failure)
      if (auto body = r.readBody()) trace::Visit::bodyRead(*step, *body.value());
    r.close();
    return answer;
  }

  auto body = r.readBody();
  // Closed before the body is checked, so that both outcomes share the one close.
  r.close();
  if (!body) {
    visit.failedWith(body.kind());
    answer.failure = colonFailureOrTimeOut(FailureKind::Body, std::move(body).fail());
    return answer;
  }
  answer.body = std::move(body.value());
  if (step) trace::Visit::bodyRead(*step, *answer.body);
  return answer;
}

Failure getBytes(http::HttpAgent& givenAgent, trace::Operation operation, std::string_view target) {
  return ended(givenAgent, callApi(givenAgent, {operation, target, target, false, {}, "GET"}).failure);
}

Failure sendForResult(http::HttpAgent& givenAgent, trace::Operation operation, std::string_view target,
                      std::string body, std::string_view method) {
  CallAnswer answer = callApi(givenAgent, {operation, target, target, true, std::move(body), method});
  // This has to precede the decoding: a refused bot has a null body, which must not be
  // dereferenced. Its empty failure makes ended report success.
  if (answer.failure || answer.refused) return ended(givenAgent, std::move(answer.failure));
  ApiResult result;
  if (Failure failure = decodeJson(*answer.body, result))
    return ended(givenAgent, colonFailure(FailureKind::Decode, *failure));
  // A 200 answer that decodes well still fails when its Result is false.
  if (!result.Result) return ended(givenAgent, catalogueFailure(FailureKind::Result));
  return ended(givenAgent, std::nullopt);
}

}  // namespace bm::api
