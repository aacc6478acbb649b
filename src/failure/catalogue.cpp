#include "failure/catalogue.h"

namespace bm {

const std::map<std::string, std::string, std::less<>>& errorLogs() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"init",
       "InitializeError: 初期化時にエラーが発生しました。初期化 API が叩かれ、DB "
       "に初期データを登録するときにエラーが起きているのだと思います。サーバーはちゃんと生きてますか？ web "
       "サーバーでエラーは発生していませんか？改善してください。"},
      {"request",
       "RequestError: benchmarker が request "
       "を作成できていない内部的なエラーです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
      {"response",
       "ResponseError: response が想定と異なるようです。benchmarker が投げた POST request や GET request "
       "は正しく処理されていますか？"},
      {"body", "ResponseBodyError: Response Body が読み込めませんでした。"},
      {"bot",
       "BotError: Bot からのリクエストが正しく処理できませんでした。Bot "
       "からの通信は正しく処理するか、中断する場合は正しい Status Code を返却する必要がありますよ。"},
      {"decode",
       "ResponseDecodeError: benchmarker が何かしらの API を 叩いた際に web サーバーが返すレスポンスが想定と異なります。API "
       "定義をしっかりと理解し、レスポンスの key, value が正しいことを確認してください。"},
      {"validation",
       "ValidationError: "
       "ベンチマーカーが想定しているレスポンスと異なります。本来検索に現れるはずの宿やアクティビティが返せてなかったりしませんか？あるいは予約されている宿が検索に出てきてはいませんか？"},
      {"marshal",
       "MarshalError: benchmarker "
       "が予約オブジェクトを作成できていない内部的なエラーです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
      {"cast",
       "CastError: benchmarker "
       "がオブジェクトのキャストでとちったようです。たぶん運営が悪いです。運営に”優しく”文句を言ってみましょう。"},
      {"result",
       "ResultError: 予約リクエストの返答結果で False "
       "が返ってきました。予約されていないはずの宿で、予約リクエストが正しく処理できなかったようです。"},
      {"additional_data",
       "AdditionalDataError: 宿の追加登録ができませんでした。宿登録 API へのリクエストは正しく処理できていますか？"},
  };
  return table;
}

const std::string& errorLog(std::string_view key) { return errorLogs().find(key)->second; }

std::string colonFailure(std::string_view key, std::string_view detail) {
  std::string out = errorLog(key);
  out.append(":").append(detail);
  return out;
}

std::string spacedFailure(std::string_view key, std::string_view detail) {
  std::string out = errorLog(key);
  out.append(" ; ").append(detail);
  return out;
}

std::string validationFailure(std::string_view qualifier) {
  std::string out = errorLog("validation");
  out.append(qualifier);
  return out;
}

std::string statusFailure(int status, std::string_view target) {
  std::string out = "HTTP Status Error (" + std::to_string(status) + "):";
  out.append(target);
  return out;
}

}  // namespace bm
