/*
 * Sends a file of homes to the target as a multipart POST and checks the answer. The inner
 * function returns a failure at the first step that goes wrong; the wrapper turns exceptions into
 * failures too and reports the outcome to the visit. The last function ends the run on any
 * failure, while the wrapper leaves that choice to its caller.
 */
#include "data/upload.h"

#include <exception>

#include "data/catalogue.h"
#include "data/multipart.h"
#include "failure/catalogue.h"
#include "http/agent.h"
#include "models/json_decode.h"
#include "models/records.h"
#include "score/benchmark_result.h"
#include "trace/visit.h"

namespace bm {
namespace {

// Serves as both the form field name and the file name of the part.
constexpr std::string_view kPartName = "homes.csv";

Failure upload(http::Transport& transport, trace::Visit& visit, const std::string& baseURL,
               const std::string& filePath, std::chrono::milliseconds timeLimit) {
  // One route string serves as the request target and as the name in a status failure, so the two
  // cannot differ.
  const std::string_view kHomesTarget = trace::routeOf(trace::Operation::UploadHomes).route;
  auto agent = http::HttpAgent::create(transport, baseURL);
  if (!agent) return std::move(agent).fail();
  agent.value()->setTimeLimit(timeLimit);
  agent.value()->setVisit(&visit);

  // The boundary goes into both the body and the Content-Type header; with different values the
  // receiver could not find the part.
  const std::string boundary = newBoundary();
  auto content = readWholeFile(filePath);
  if (!content) return std::move(content).fail();
  std::string body = multipartFileBody(boundary, kPartName, kPartName, content.value());
  content.value().clear();

  auto request = agent.value()->buildRequest("POST", kHomesTarget, std::move(body));
  if (!request) return std::move(request).fail();
  request.value().setHeader("Content-Type", multipartContentType(boundary));

  // No deadline from the run: only the agent's own time limit can cut the upload short.
  auto response = agent.value()->sendRequest(request.value(), trace::Operation::UploadHomes);
  if (!response) return std::move(response).fail();
  if (response.value().status() != 200) return statusFailure(response.value().status(), kHomesTarget);

  // The answer is tested only after close, so the response is closed even when reading its body
  // fails.
  auto answer = response.value().readBody();
  response.value().close();
  if (!answer) return std::move(answer).fail();
  PostDataResult result;
  if (auto failure = decodeJson(*answer.value(), result)) return failure;
  // A 200 alone is not success: an answer that decodes to a Count of 0 fails as well.
  if (result.Count == 0) return catalogueFailure(FailureKind::AdditionalData);
  return std::nullopt;
}

}  // namespace

Failure uploadAdditionalHomeData(http::Transport& transport, trace::Visit& visit, const std::string& baseURL,
                                 const std::string& filePath, std::chrono::milliseconds timeLimit) {
  Failure failure;
  // Allocation (std::bad_alloc) and the boundary's std::random_device (std::system_error) throw; none may leave a task.
  try {
    failure = upload(transport, visit, baseURL, filePath, timeLimit);
  } catch (const std::exception& e) {
    failure = Fail{FailureKind::Panic, e.what()};
  }
  // Reached after success, a returned failure or a caught exception, so the visit is told the
  // outcome once per upload; an empty failure means success.
  visit.exchangeEnded(failure);
  return failure;
}

void postAdditionalHomeData(http::Transport& transport, trace::Visit& visit, const std::string& baseURL,
                            const std::string& filePath, std::chrono::milliseconds timeLimit) {
  if (auto failure = uploadAdditionalHomeData(transport, visit, baseURL, filePath, timeLimit))
    raiseFatalError(*failure);
}

}  // namespace bm
