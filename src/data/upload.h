#pragma once
// The upload of a file of additional homes to the target, between levels.
#include <chrono>
#include <string>

#include "config/constants.h"
#include "util/result.h"

namespace bm::http {
class Transport;
}
namespace bm::trace {
class Visit;
}

namespace bm {

// Uploads the file unchanged as one multipart part and checks that the target added homes. Returns
// only on success; any failure ends the process through raiseFatalError. The upload is one exchange of
// `visit`, ended here.
void postAdditionalHomeData(http::Transport& transport, trace::Visit& visit, const std::string& baseURL,
                            const std::string& filePath, std::chrono::milliseconds timeLimit = benchmarkAPITimeout);

// The same, giving back the failure instead of ending the process.
Failure uploadAdditionalHomeData(http::Transport& transport, trace::Visit& visit, const std::string& baseURL,
                                 const std::string& filePath,
                                 std::chrono::milliseconds timeLimit = benchmarkAPITimeout);

}  // namespace bm
