/*
 * Composes failures by copying a fixed message or prefix into a string, appending the details and
 * pairing the text with a kind. Catalogue messages are found by using the kind as an array index,
 * which the compile-time checks here and CatalogueKind's consteval constructor keep in range.
 * Status, time-out and panic failures have no entry and build their text from other constants.
 */
#include "failure/catalogue.h"

#include <array>

namespace bm {
namespace {

// Indexed by kind; inKindOrder below is what lets errorLog index it without a search.
constexpr std::array<CatalogueEntry, 11> kCatalogue{{
    {FailureKind::Init,
     "InitializeError: 初期化時にエラーが発生しました。初期化 API が叩かれ、DB "
     "に初期データを登録するときにエラーが起きているのだと思います。サーバーはちゃんと生きてますか？ web "
     "サーバーでエラーは発生していませんか？改善してください。"},
    {FailureKind::Request,
     "RequestError: benchmarker が request "
     "を作成できていない内部的なエラーです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
    {FailureKind::Response,
     "ResponseError: response が想定と異なるようです。benchmarker が投げた POST request や GET request "
     "は正しく処理されていますか？"},
    {FailureKind::Body, "ResponseBodyError: Response Body が読み込めませんでした。"},
    {FailureKind::Bot,
     "BotError: Bot からのリクエストが正しく処理できませんでした。Bot "
     "からの通信は正しく処理するか、中断する場合は正しい Status Code を返却する必要がありますよ。"},
    {FailureKind::Decode,
     "ResponseDecodeError: benchmarker が何かしらの API を 叩いた際に web サーバーが返すレスポンスが想定と異なります。API "
     "定義をしっかりと理解し、レスポンスの key, value が正しいことを確認してください。"},
    {FailureKind::Validation,
     "ValidationError: "
     "ベンチマーカーが想定しているレスポンスと異なります。本来検索に現れるはずの宿やアクティビティが返せてなかったりしませんか？あるいは予約されている宿が検索に出てきてはいませんか？"},
    {FailureKind::Marshal,
     "MarshalError: benchmarker "
     "が予約オブジェクトを作成できていない内部的なエラーです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
    {FailureKind::Cast,
     "CastError: benchmarker "
     "がオブジェクトのキャストでとちったようです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
    {FailureKind::Result,
     "ResultError: 予約リクエストの返答結果で False "
     "が返ってきました。予約されていないはずの宿で、予約リクエストが正しく処理できなかったようです。"},
    {FailureKind::AdditionalData,
     "AdditionalDataError: 宿の追加登録ができませんでした。宿登録 API へのリクエストは正しく処理できていますか？"},
}};

// Swapping two entries breaks the build. So does leaving one out, since the array then ends in a
// value-initialized entry with an empty message.
constexpr bool inKindOrder() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (kCatalogue[i].kind != static_cast<FailureKind>(i) || kCatalogue[i].message.empty()) return false;
  return true;
}
static_assert(inKindOrder(), "one catalogue entry per catalogue kind, in kind order");
// With 11 entries AdditionalData must have the value 10. It is also the upper bound in
// hasCatalogueMessage, so the two have to move together.
static_assert(kCatalogue.size() == static_cast<std::size_t>(FailureKind::AdditionalData) + 1,
              "the catalogue ends with the last catalogue kind");

}  // namespace

std::span<const CatalogueEntry> failureCatalogue() { return kCatalogue; }

// The view points at a string literal and stays valid for the whole run.
std::string_view errorLog(CatalogueKind kind) { return kCatalogue[static_cast<std::size_t>(kind.kind())].message; }

Fail catalogueFailure(CatalogueKind kind) { return Fail{kind.kind(), std::string(errorLog(kind))}; }

Fail colonFailure(CatalogueKind kind, std::string_view detail) {
  std::string out(errorLog(kind));
  out.append(":").append(detail);
  return Fail{kind.kind(), std::move(out)};
}

Fail spacedFailure(CatalogueKind kind, std::string_view detail) {
  std::string out(errorLog(kind));
  out.append(" ; ").append(detail);
  return Fail{kind.kind(), std::move(out)};
}

// A time-out keeps its kind, so callers can still tell it apart. Any other cause keeps only its
// text: a Status cause wrapped as Response comes out with kind Response.
Fail colonFailureOrTimeOut(CatalogueKind kind, Fail cause) {
  if (cause.kind == FailureKind::TimeOut) return cause;
  return colonFailure(kind, cause.text);
}

Fail validationFailure(std::string_view qualifier) {
  std::string out(errorLog(FailureKind::Validation));
  out.append(qualifier);
  return Fail{FailureKind::Validation, std::move(out)};
}

// Status 404 and target "/x" give "HTTP Status Error (404):/x".
Fail statusFailure(int status, std::string_view target) {
  std::string out = "HTTP Status Error (" + std::to_string(status) + "):";
  out.append(target);
  return Fail{FailureKind::Status, std::move(out)};
}

// No separator is put after the prefix, so it must bring its own: "a: " and "read" give "a:
// context deadline exceeded (read)".
Fail timeOutFailure(std::string_view prefix, std::string_view stage) {
  std::string out(prefix);
  out.append(timeOutErrorMsg).append(" (").append(stage).append(")");
  return Fail{FailureKind::TimeOut, std::move(out)};
}

Fail panicFailure() { return Fail{FailureKind::Panic, std::string(kPanicFailure)}; }

}  // namespace bm
