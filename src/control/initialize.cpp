/*
 * Sends one reset request and returns the language named in the answer. The agent gets its time
 * limit and visit before the request is built and sent, and the body is read before the exchange
 * is settled and decoded. Each step that can fail hands its failure to raiseFatalError, which does
 * not return, so the lines below a check may use the value without testing it again.
 */
#include "control/initialize.h"

#include "config/constants.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "log/logs.h"
#include "models/json_decode.h"
#include "models/json_encode.h"
#include "score/benchmark_result.h"

namespace bm {

std::string initializeAPIServer(http::Transport& transport, trace::Visit& visit, std::string_view baseURL) {
  consoleLog("Start Initializing...");
  auto created = http::HttpAgent::create(transport, baseURL);
  if (!created) raiseFatalError(spacedFailure(FailureKind::Init, created.failure()).text);
  // Never named: the target sees the default User-Agent.
  http::HttpAgent& initializeAgent = *created.value();
  initializeAgent.setTimeLimit(initializeTimeout);
  initializeAgent.setVisit(&visit);

  // The target is told the length of the calendar, 30 days.
  auto body = encodeJson(Initialize{reservableDays});
  if (!body) raiseFatalError(spacedFailure(FailureKind::Init, body.failure()).text);
  const trace::Route& route = trace::routeOf(trace::Operation::Initialize);
  auto request = initializeAgent.buildRequest(route.method, route.route, std::move(body.value()));
  if (!request) raiseFatalError(spacedFailure(FailureKind::Init, request.failure()).text);
  request->setHeader("Content-Type", "application/json");

  auto response = initializeAgent.sendRequest(request.value(), trace::Operation::Initialize);
  if (!response) {
    // Settled before the fatal call, since that call ends the process and nothing after it would
    // run.
    visit.exchangeSettled();
    raiseFatalError(errorLog(FailureKind::Init), response.failure());  // a time-out is not told apart here
  }
  // Whatever the status, the answer is read: a target that says 500 but sends its language was reset.
  auto text = response->readBody();
  // Placed ahead of the check on the text so that the exchange ends whether or not the body could
  // be read.
  visit.exchangeSettled();
  if (!text) raiseFatalError(text.failure());
  ServerInfo serverInfo;
  if (Failure failure = decodeJson(*text.value(), serverInfo))
    raiseFatalError(spacedFailure(FailureKind::Decode, *failure).text);
  consoleLog("Complete!");
  response->close();
  return serverInfo.Language;
}

}  // namespace bm
