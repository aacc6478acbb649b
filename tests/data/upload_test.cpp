/*
 * Checks the upload of an additional home file against a fake target, from the bytes sent to the
 * way the outcome is reported. A test sets the target's answer with on() before it uploads, and
 * requests() shows what arrived. Most tests use uploadAdditionalHomeData through the fixture's
 * helper and compare the Failure it returns, which is empty on success. postAdditionalHomeData
 * ends the process when the upload fails, so the last test runs it in a child.
 */
#include "data/upload.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "catalogue_fixture.h"
#include "data/multipart.h"
#include "http/agent.h"
#include "http/transport.h"
#include "trace/visit.h"
#include "failure/catalogue.h"
#include "models/json_decode.h"
#include "support/fake_target.h"

namespace bm {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::FakeTarget;
using testing::AllOf;
using testing::HasSubstr;
using testing_data::catalogueLine;
using testing_data::TempDir;

// The body is sent as given whatever the header says; one case below passes HTML to get a decoding
// failure.
FakeResponse json(int status, std::string body) {
  return FakeResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

class UploadTest : public testing::Test {
 protected:
  Failure upload(const std::string& path, std::chrono::milliseconds limit = benchmarkAPITimeout) {
    return uploadAdditionalHomeData(transport_, visit_, target_.baseURL(), path, limit);
  }

  http::Transport transport_;
  trace::Visit visit_;
  TempDir dir_;
  FakeTarget target_;
};

TEST_F(UploadTest, SendsTheFileUnchangedInOnePart) {
  target_.on("POST", "/api/v1/homes", [](const FakeRequest&) { return json(200, "{\"count\":2}"); });
  const std::string contents[] = {catalogueLine("宿A") + catalogueLine("宿B"),        // trailing line break
                                  "\"x,\r\ny\"" + catalogueLine("c").substr(5, 40)};  // none, CRLF inside
  std::string previousBoundary;
  for (const auto& content : contents) {
    const std::string path = dir_.write("home2.csv", content);
    ASSERT_EQ(upload(path), std::nullopt);
    const FakeRequest got = target_.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/v1/homes");
    // The lookup gives a pointer, so it is checked before it is dereferenced; ASSERT stops the
    // test here instead of letting it crash.
    ASSERT_NE(got.header("User-Agent"), nullptr);
    EXPECT_EQ(*got.header("User-Agent"), http::kDefaultAgentName);
    ASSERT_NE(got.header("Content-Type"), nullptr);
    std::smatch m;
    // Kept in a variable because the match results point into this string; a temporary would be
    // gone before m[1] is read.
    const std::string type = *got.header("Content-Type");
    ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/form-data; boundary=([0-9a-f]{60})"))) << type;
    const std::string boundary = m[1];
    EXPECT_NE(boundary, previousBoundary);  // new for each upload
    previousBoundary = boundary;
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"homes.csv\"; filename=\"homes.csv\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    // The whole body is compared byte for byte. The CRLF before the closing boundary belongs to
    // the multipart format and not to the file, so content without a final line break must not
    // gain one, and the CRLF inside the quotes must survive.
    EXPECT_EQ(got.body, head + content + "\r\n--" + boundary + "--\r\n");
  }
}

// Only status 200 is accepted: 201 fails even with a good count. The status comes before the body,
// so the 500 with an undecodable body is a Status failure. A missing count is treated like 0, and
// a count below the three homes in the file is accepted.
TEST_F(UploadTest, FailureTexts) {
  const std::string file = dir_.write("home3.csv", catalogueLine("a") + catalogueLine("b") + catalogueLine("c"));
  PostDataResult ignored;
  const std::string notJson = "<html>busy</html>";
  // Running the decoder on the same text yields its failure, so the table need not repeat the
  // decoder's wording.
  const Failure decoderFailure = decodeJson(notJson, ignored);
  ASSERT_TRUE(decoderFailure);
  const struct {
    const char* name;
    FakeResponse answer;
    Failure want;
  } cases[] = {
      {"accepted", json(200, "{\"count\":3}"), std::nullopt},
      {"fewer homes than the file is fine", json(200, "{\"count\":1,\"other\":true}"), std::nullopt},
      {"201", json(201, "{\"count\":3}"), Fail{FailureKind::Status, "HTTP Status Error (201):/api/v1/homes"}},
      {"204", FakeResponse{204, {}, ""}, Fail{FailureKind::Status, "HTTP Status Error (204):/api/v1/homes"}},
      {"500", json(500, "oops"), Fail{FailureKind::Status, "HTTP Status Error (500):/api/v1/homes"}},
      {"count 0", json(200, "{\"count\":0}"), catalogueFailure(FailureKind::AdditionalData)},
      {"no count", json(200, "{\"added\":3}"), catalogueFailure(FailureKind::AdditionalData)},
      {"not JSON", json(200, notJson), decoderFailure},
  };
  for (const auto& c : cases) {
    // Set anew for the same route in each turn, so the answer of the current case replaces the
    // previous one.
    target_.on("POST", "/api/v1/homes", [&](const FakeRequest&) { return c.answer; });
    EXPECT_EQ(upload(file), c.want) << c.name;
  }
  // A file that cannot be opened is a Check failure that names the path.
  EXPECT_EQ(upload(dir_.path() + "/home9.csv"),
            (Fail{FailureKind::Check, "open " + dir_.path() + "/home9.csv: no such file or directory"}));
}

TEST_F(UploadTest, ATargetThatNeverAnswersRunsIntoTheTimeLimit) {
  const std::string file = dir_.write("home4.csv", catalogueLine("a"));
  target_.on("POST", "/api/v1/homes", [](const FakeRequest&) {
    FakeResponse r;
    r.misbehaviour = test::Misbehaviour::StallBeforeHeaders;
    return r;
  });
  // A limit of its own spares the test from waiting for the default one.
  const auto failure = upload(file, std::chrono::milliseconds(300));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure.kind(), FailureKind::TimeOut) << *failure;
  EXPECT_NE(failure->find(timeOutErrorMsg), std::string::npos) << *failure;
  // The time-out text must not contain the message of any entry in the failure catalogue, whatever
  // its kind.
  for (const CatalogueEntry& entry : failureCatalogue())
    EXPECT_EQ(failure->find(entry.message), std::string::npos) << kindName(entry.kind);
}

void postInChild(const std::string& baseURL, const std::string& path) {
  ::dup2(2, 1);  // the death test reads standard error
  http::Transport transport;
  trace::Visit visit;
  postAdditionalHomeData(transport, visit, baseURL, path);
  // Reached only if the upload was accepted, so exit code 0 means success.
  std::_Exit(0);
}

TEST_F(UploadTest, AFailureEndsTheRun) {
  const std::string file = dir_.write("home2.csv", catalogueLine("a"));
  // The count would be fine, so the 201 alone makes the run fail. The printed result lists the
  // failure text as a key with its number of occurrences, here 1.
  target_.on("POST", "/api/v1/homes", [](const FakeRequest&) { return json(201, "{\"count\":1}"); });
  EXPECT_EXIT(postInChild(target_.baseURL(), file), testing::ExitedWithCode(1),
              AllOf(HasSubstr("\"pass\":false"), HasSubstr("\"HTTP Status Error (201):/api/v1/homes\":1")));
  // The same body with status 200 lets the call return, and the child ends with 0.
  target_.on("POST", "/api/v1/homes", [](const FakeRequest&) { return json(200, "{\"count\":1}"); });
  EXPECT_EXIT(postInChild(target_.baseURL(), file), testing::ExitedWithCode(0), testing::_);
}

}  // namespace
}  // namespace bm
