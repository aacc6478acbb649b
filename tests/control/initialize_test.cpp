/*
 * Checks the reset request that initializeAPIServer sends, against a fake target in the test
 * process. Cases that may end the process run in a child, whose exit status and standard output
 * are then judged: the progress lines, the bracketed language on success, and the JSON result
 * record on failure. One test calls the function in its own process instead, with a visit that
 * notes its exchanges, because output alone cannot show how an exchange was recorded.
 */
#include "control/initialize.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "failure/catalogue.h"
#include "http/agent.h"
#include "http/transport.h"
#include "models/json_decode.h"
#include "support/child_process.h"
#include "support/fake_target.h"
#include "trace/visit.h"

namespace bm {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::Misbehaviour;

// The initialization runs in a child: a failure ends the process. The child prints the language it got.
::bm::testing::ChildOutcome initializeInChild(const std::string& baseURL) {
  return ::bm::testing::runInChild([&] {
    http::Transport transport;
    trace::Visit visit;
    std::string language = initializeAPIServer(transport, visit, baseURL);
    std::printf("LANGUAGE=[%s]\n", language.c_str());
    // Flushed here so that the buffered line does not depend on how the child ends. The brackets
    // make an empty language visible as LANGUAGE=[].
    std::fflush(stdout);
  });
}

// The result record: the last line of the output that is a JSON object.
boost::json::object resultRecord(const std::string& out) {
  // Walks back line by line, with end at the newline that closes the current line. For "a\n{}\n"
  // the first step sees the empty text after the last newline, the second sees "{}". Without a
  // match the result is an empty object.
  std::size_t end = out.size();
  while (end > 0) {
    std::size_t start = out.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line[0] == '{') return boost::json::parse(line).as_object();
    // The first line has been looked at; start - 1 would wrap around here and the loop would not
    // end.
    if (start == 0) break;
    end = start - 1;
  }
  return {};
}

// Keeps every exchange it is handed, as the run report would.
struct NotedVisit final : trace::Visit, trace::Sink {
  struct Noted {
    trace::Operation operation;
    int status;
    std::optional<FailureKind> failure;
  };
  // The visit is its own sink, so exchanges that end on it arrive in exchangeEnded below.
  NotedVisit() : trace::Visit(this, nullptr) {}
  void exchangeEnded(trace::Visit&, const trace::ExchangeNote& note, std::optional<FailureKind> failure) override {
    noted.push_back({note.operation, note.status, failure});
  }
  std::vector<Noted> noted;
};

// The reset ends its own exchange: it is recorded once, as the reset, before anything else is sent.
TEST(InitializeAPIServer, EndsItsExchangeItself) {
  test::FakeTarget target;
  target.on("POST", "/api/v1/initialize", [](const FakeRequest&) { return FakeResponse{500, {}, R"({"language":"go"})"}; });
  http::Transport transport;
  NotedVisit visit;
  EXPECT_EQ(initializeAPIServer(transport, visit, target.baseURL()), "go");
  // An assertion that stops the test, since the lines below index the first entry.
  ASSERT_EQ(visit.noted.size(), 1u);
  EXPECT_EQ(visit.noted[0].operation, trace::Operation::Initialize);
  EXPECT_EQ(visit.noted[0].status, 500);
  EXPECT_EQ(visit.noted[0].failure, FailureKind::Status) << "judged by its status, as nobody checks the answer";
}

TEST(InitializeAPIServer, ResetsTheTargetAndReturnsItsLanguageWhateverTheStatus) {
  test::FakeTarget target;
  const struct {
    int status;
    std::string body;
    std::string language;
  } cases[] = {{200, R"({"language":"python"})", "python"},
               {500, R"({"language":"rust","extra":1})", "rust"},
               {200, R"({"LANGUAGE":"go"} and more)", "go"},
               {200, R"({"name":"x"})", ""}};
  for (const auto& c : cases) {
    // The route is set again for each case, so the newest handler has to be the one that answers.
    // It holds c by reference, which is fine as the table outlives the loop.
    target.on("POST", "/api/v1/initialize", [&](const FakeRequest&) { return FakeResponse{c.status, {}, c.body}; });
    auto child = initializeInChild(target.baseURL());
    EXPECT_EQ(child.exitStatus, 0) << c.body << "\n" << child.out;
    EXPECT_NE(child.out.find("LANGUAGE=[" + c.language + "]"), std::string::npos) << child.out;
    const auto started = child.out.find("Start Initializing...");
    const auto completed = child.out.find("Complete!");
    ASSERT_NE(started, std::string::npos);
    ASSERT_NE(completed, std::string::npos);
    EXPECT_LT(started, completed);
  }
  // One request per case: a retry inside initializeAPIServer would show here as a higher count.
  ASSERT_EQ(target.requestCount(), 4u);
  FakeRequest r = target.requests().back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/initialize");
  EXPECT_EQ(r.body, R"({"reservable_days":30})");
  ASSERT_NE(r.header("Content-Type"), nullptr);
  EXPECT_EQ(*r.header("Content-Type"), "application/json");
  ASSERT_NE(r.header("User-Agent"), nullptr);
  EXPECT_EQ(*r.header("User-Agent"), "loadwright");
}

TEST(InitializeAPIServer, EveryFailureIsFatalWithItsText) {
  test::FakeTarget target;
  const std::string badURL = "http://127.0.0.1:port";
  // The address parser's complaint, whether the agent refuses the URL or its first request does.
  std::string complaint;
  http::Transport transport;
  // The same bad URL is tried here in the test process to learn the expected text, so the case
  // below does not spell out the parser's wording. Building the request is enough; nothing is
  // sent.
  if (auto agent = http::HttpAgent::create(transport, badURL); !agent.ok()) {
    complaint = agent.failure();
  } else {
    auto request = agent.value()->buildRequest("POST", "/api/v1/initialize");
    ASSERT_FALSE(request.ok());
    complaint = request.failure();
  }
  ServerInfo unused;
  // Taken from the decoder itself, so a change of its wording does not break the case that expects
  // it.
  const std::string emptyBodyText = decodeJson("", unused).value_or("");

  const struct {
    const char* name;
    std::string baseURL;  // empty: the fake target
    FakeResponse answer;
    std::string want;     // the exact text counted, or empty for "not a catalogue text"
  } cases[] = {
      {"port is no number", badURL, {}, spacedFailure(FailureKind::Init, complaint).text},
      {"no answer", "", {200, {}, "", Misbehaviour::CloseWithoutAnswer}, std::string(errorLog(FailureKind::Init))},
      {"body cut off", "", {200, {}, std::string(5000, 'x'), Misbehaviour::ResetMidBody}, ""},
      {"empty body", "", {200, {}, ""}, spacedFailure(FailureKind::Decode, emptyBodyText).text},
      {"language not a text", "", {200, {}, R"({"language":1})"}, ""},
  };
  for (const auto& c : cases) {
    target.on("POST", "/api/v1/initialize", [&](const FakeRequest&) { return c.answer; });
    auto child = initializeInChild(c.baseURL.empty() ? target.baseURL() : c.baseURL);
    EXPECT_EQ(child.exitStatus, 1) << c.name;
    EXPECT_NE(child.out.find("Start Initializing..."), std::string::npos) << c.name;
    EXPECT_EQ(child.out.find("Complete!"), std::string::npos) << c.name;
    auto record = resultRecord(child.out);
    // Stops before the lookups below: resultRecord gives an empty object when the child printed no
    // record.
    ASSERT_FALSE(record.empty()) << c.name << "\n" << child.out;
    EXPECT_EQ(record["pass"], false) << c.name;
    EXPECT_EQ(record["failure_reason"], "致命的なエラーが発生しました") << c.name;
    const auto& errors = record["errors_dict"].as_object();
    // Exactly one error, counted once: a failure reported twice on its way out would show as a
    // second key or a higher count.
    ASSERT_EQ(errors.size(), 1u) << c.name;
    const std::string text(errors.begin()->key());
    EXPECT_EQ(errors.begin()->value(), 1) << c.name;
    // Cases without an exact text are told apart by name, so renaming "body cut off" would send it
    // to the decode check in the last branch.
    if (!c.want.empty()) {
      EXPECT_EQ(text, c.want) << c.name;
    } else if (std::string(c.name) == "body cut off") {
      // The read failure's own text, with no catalogue message before it.
      EXPECT_EQ(text.find("Error: "), std::string::npos) << text;
    } else {
      // rfind with position 0 tests for a prefix: the decode message and the separator are fixed,
      // the decoder's detail after them is left open.
      EXPECT_EQ(text.rfind(std::string(errorLog(FailureKind::Decode)) + " ; ", 0), 0u) << text;
    }
  }
}

}  // namespace
}  // namespace bm
