/*
 * Pins the failure texts byte for byte, along with the kind that goes with each. The first test
 * walks the catalogue in order and checks each entry's opening and size; the second builds
 * failures through the composing functions and compares them with texts put together from the same
 * catalogue messages. A wording change is therefore caught by the first test, and a change of
 * separator or kind by the second.
 */
#include "failure/catalogue.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

// Returns a std::string so that the expected texts below can be joined with +.
std::string message(CatalogueKind kind) { return std::string(errorLog(kind)); }

TEST(Catalogue, EntriesInKindOrderWithTheirExactMessages) {
  const struct {
    FailureKind kind;
    std::string_view opening;
    // Counts bytes, not characters: a full-width character takes three bytes in UTF-8, so swapping
    // one for its ASCII form changes the size.
    size_t bytes;
  } cases[] = {{FailureKind::Init, "InitializeError: ", 327},
               {FailureKind::Request, "RequestError: ", 188},
               {FailureKind::Response, "ResponseError: ", 156},
               {FailureKind::Body, "ResponseBodyError: ", 69},
               {FailureKind::Bot, "BotError: ", 217},
               {FailureKind::Decode, "ResponseDecodeError: ", 264},
               {FailureKind::Validation, "ValidationError: ", 281},
               {FailureKind::Marshal, "MarshalError: ", 203},
               {FailureKind::Cast, "CastError: ", 182},
               {FailureKind::Result, "ResultError: ", 200},
               {FailureKind::AdditionalData, "AdditionalDataError: ", 146}};
  // Must stop the test on a mismatch, since the loop indexes the catalogue by the position in
  // cases.
  ASSERT_EQ(failureCatalogue().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CatalogueEntry& entry = failureCatalogue()[i];
    EXPECT_EQ(entry.kind, cases[i].kind) << i;
    EXPECT_TRUE(entry.message.starts_with(cases[i].opening)) << kindName(cases[i].kind) << ": " << entry.message;
    EXPECT_EQ(entry.message.size(), cases[i].bytes) << kindName(cases[i].kind);
  }
}

TEST(Catalogue, EachCompositionGivesItsKindAndText) {
  // Already a complete time-out text. Passed through colonFailureOrTimeOut it must keep its own
  // kind and wording, whereas a Transport failure given to the same function becomes a Response
  // failure with "EOF" after the colon.
  const Fail transportTimeOut{FailureKind::TimeOut,
                              "Get \"http://x/\": context deadline exceeded (while reading body)"};
  const struct {
    const char* name;
    Fail got;
    FailureKind kind;
    std::string text;
  } cases[] = {
      {"message alone", catalogueFailure(FailureKind::Bot), FailureKind::Bot, message(FailureKind::Bot)},
      {"colon", colonFailure(FailureKind::Body, "unexpected EOF"), FailureKind::Body,
       message(FailureKind::Body) + ":unexpected EOF"},
      {"spaced", spacedFailure(FailureKind::Init, "bad port"), FailureKind::Init,
       message(FailureKind::Init) + " ; bad port"},
      // The validation message's final full-width question mark joins the qualifier directly.
      {"validation", validationFailure(kMissingItemQualifier), FailureKind::Validation,
       message(FailureKind::Validation) + "( API の返答に想定した宿が含まれていませんでした )"},
      {"status", statusFailure(404, "/api/v1/homes"), FailureKind::Status, "HTTP Status Error (404):/api/v1/homes"},
      {"time-out", timeOutFailure("Get \"http://x/\": ", "while connecting"), FailureKind::TimeOut,
       "Get \"http://x/\": context deadline exceeded (while connecting)"},
      {"time-out passed on", colonFailureOrTimeOut(FailureKind::Response, transportTimeOut), FailureKind::TimeOut,
       transportTimeOut.text},
      {"other transport failure wrapped", colonFailureOrTimeOut(FailureKind::Response, {FailureKind::Transport, "EOF"}),
       FailureKind::Response, message(FailureKind::Response) + ":EOF"},
      {"panic", panicFailure(), FailureKind::Panic, "panic 発生"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.kind, c.kind) << c.name;
    EXPECT_EQ(c.got.text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace bm
