#pragma once
// The failure catalogue: eleven fixed messages by key, and the ways failure texts are composed from them.
#include <map>
#include <string>
#include <string_view>

namespace bm {

// Key → message; written before any thread starts, read-only afterwards.
const std::map<std::string, std::string, std::less<>>& errorLogs();
// The message of a key that is in the table.
const std::string& errorLog(std::string_view key);

// message + ":" + detail
std::string colonFailure(std::string_view key, std::string_view detail);
// message + " ; " + detail (initialization)
std::string spacedFailure(std::string_view key, std::string_view detail);

inline constexpr std::string_view kMissingItemQualifier =
    "( API の返答に想定した宿が含まれていませんでした )";
inline constexpr std::string_view kStillPresentQualifier =
    "( API の返答に予約済みの宿が含まれていました )";
// the "validation" message directly followed by a qualifier
std::string validationFailure(std::string_view qualifier);

// "HTTP Status Error (" + status + "):" + target
std::string statusFailure(int status, std::string_view target);

// A failure text that contains this is a time-out.
inline constexpr std::string_view timeOutErrorMsg = "context deadline exceeded";
inline bool isTimeOut(std::string_view failure) { return failure.find(timeOutErrorMsg) != std::string_view::npos; }

inline constexpr std::string_view kPanicFailure = "panic 発生";

}  // namespace bm
