/*
 * Keeps a bounded number of failed visits as JSON examples, grouped by failure text, and adds them
 * to the report. offer reserves a place under the lock, has buildExhibit make the JSON outside it,
 * then locks again to store the result if the byte budget allows. Builder adds up an estimate of
 * the memory as the values are made, and that estimate is what the budget is charged. fill later
 * copies the stored exhibits into the report's failure rows with the same text.
 */
#include "report/recording/exhibits.h"

#include <algorithm>
#include <cmath>

#include <boost/json/array.hpp>

#include "models/utf8_repair.h"
#include "http/header_util.h"
#include "report/recording/curl_line.h"
#include "report/html/html_text.h"

namespace bm::report {
namespace {

namespace json = boost::json;

// Room a JSON value takes beside its text (its slot in an object's table, the key, the block header): a
// generous guess, so that the budget holds.
constexpr std::size_t kValueOverhead = 96;
// An object's table grows by doubling: room for a whole exchange's members and the slack.
constexpr std::size_t kObjectOverhead = 1536;

// Rounds to whole microseconds, then gives milliseconds with three decimals: 1,234,567 ns becomes
// 1235 and then 1.235.
double msBetween(std::int64_t fromNs, std::int64_t toNs) { return double(std::llround(double(toNs - fromNs) / 1e3)) / 1e3; }

// Counts what it stores, so that the exhibit's memory is known without walking it again.
struct Builder {
  std::size_t bytes = 0;

  json::string text(std::string_view s) {
    std::string valid(s);
    // Repaired before it is counted, since the repair may change the length and JSON text has to
    // be valid UTF-8.
    repairUtf8(valid);
    bytes += valid.size() + kValueOverhead;
    return json::string(valid);
  }
  template <class V>
  json::value plain(V v) {
    bytes += kValueOverhead;
    return json::value(v);
  }
};

// The value of the first header of that name among a step's header lines; empty when absent.
std::string_view headerIn(std::string_view lines, std::string_view name) {
  std::string_view found;
  bool seen = false;
  trace::forEachHeader(lines, [&](std::string_view n, std::string_view value) {
    // The flag, not an empty found, marks the first match; otherwise a first header with an empty
    // value would give way to a later one of the same name.
    if (!seen && http::equalsIgnoreCase(n, name)) found = value, seen = true;
  });
  return found;
}

// Images and other bodies that are not text are left out: their first bytes tell a reader nothing.
bool isBinary(std::string_view contentType, std::string_view body) {
  std::string type(contentType);
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/") ||
      type.starts_with("application/octet-stream"))
    return true;
  // Looks for a NUL only in the part that would be stored.
  return utf8Prefix(body, kExhibitBodyBytes).find('\0') != std::string_view::npos;
}

json::array headersJson(Builder& b, std::string_view lines) {
  json::array out;
  trace::forEachHeader(lines, [&](std::string_view name, std::string_view value) {
    out.push_back(json::object{{"name", b.text(name)}, {"value", b.text(value)}});
  });
  return out;
}

// start_ms counts from the start of the visit, the two byte times from the start of this request.
json::object exchangeJson(Builder& b, const trace::Step& s, std::int64_t visitStartNs) {
  b.bytes += kObjectOverhead;
  json::object x;
  x["method"] = b.text(s.method);
  x["url"] = b.text(s.url);
  x["request_headers"] = headersJson(b, s.requestHeaders);
  if (!s.requestBody.empty()) x["request_body"] = b.text(utf8Prefix(s.requestBody, kExhibitBodyBytes));
  x["request_body_bytes"] = b.plain(s.requestBody.size());
  // Carries the whole request body, even where request_body above is cut, so a long body counts
  // against the budget in full here.
  x["curl"] = b.text(curlLine(s.method, s.url, s.requestHeaders, s.requestBody));
  x["status"] = b.plain(s.status);
  x["start_ms"] = b.plain(msBetween(visitStartNs, s.startNs));
  // A time of zero means the byte never came, and is written as null rather than as a negative
  // duration.
  x["first_byte_ms"] = s.firstByteNs ? b.plain(msBetween(s.startNs, s.firstByteNs)) : json::value(nullptr);
  x["last_byte_ms"] = s.lastByteNs ? b.plain(msBetween(s.startNs, s.lastByteNs)) : json::value(nullptr);
  if (s.cacheHit) x["cache"] = "hit";
  // Comes second on purpose or not, it wins: a step with both flags set reads "revalidated".
  if (s.revalidated) x["cache"] = "revalidated";
  x["response_headers"] = headersJson(b, s.responseHeaders);
  const std::string_view head = s.responseHead;
  x["response_body_bytes"] = b.plain(s.responseBytes);
  if (!head.empty()) {
    if (isBinary(headerIn(s.responseHeaders, "Content-Type"), head)) {
      x["response_body_binary"] = true;
    } else {
      x["response_body"] = b.text(utf8Prefix(head, kExhibitBodyBytes));
      // Compares the full response size, not the stored head, with the limit.
      if (s.responseBytes > kExhibitBodyBytes) x["response_body_cut"] = true;
    }
  }
  if (!s.failure.empty()) x["failure"] = b.text(s.failure);
  return x;
}

json::object itemJson(Builder& b, const Data& d) {
  json::object item;
  // Empty texts, and below them numbers of zero or less, leave their key out, so an item shows
  // only what the visit had.
  auto text = [&](std::string_view key, std::string_view value) {
    if (!value.empty()) item[key] = b.text(value);
  };
  auto number = [&](std::string_view key, std::int64_t value) {
    if (value > 0) item[key] = b.plain(value);
  };
  const HomeData& h = d.HomeData;
  const ActivityData& a = d.ActivityData;
  text("user_agent", d.UserAgent);
  // The home's value comes first and the activity's fills in when it is empty; location and people
  // follow the same rule.
  text("user", h.UserID.empty() ? a.UserID : h.UserID);
  text("home", h.HomeName);
  text("activity", a.ActivityName);
  text("location", h.Location.empty() ? a.Location : h.Location);
  text("style", h.Style);
  text("start_date", h.StartDate);
  text("end_date", h.EndDate);
  number("nights", h.NumOfStays);
  text("date", a.Date);
  number("people", h.NumberOfPeople ? h.NumberOfPeople : a.NumberOfPeople);
  return item;
}

struct CheckWords {
  std::string_view what, expected;
};

// The check a failure of this kind broke, when no scenario described it.
CheckWords wordsFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::Status: return {"the answer's status", "status 200"};
    case FailureKind::Bot: return {"the answer to a bot", "status 200, or 503 to turn the bot away"};
    case FailureKind::Decode:
    case FailureKind::Cast: return {"the answer's body", "JSON of the expected shape"};
    case FailureKind::Result: return {"the operation's result", "\"result\": true"};
    case FailureKind::TimeOut: return {"the answer's time", "the whole answer within the time limit"};
    case FailureKind::Request:
    case FailureKind::Marshal: return {"the request", "a request that can be sent"};
    default: return {"the exchange", "a whole answer"};
  }
}

json::object checkJson(Builder& b, const trace::Trail& t, const Fail& failure) {
  // A check recorded on the trail is copied as it stands; the rest of the method works one out
  // from the failure's kind.
  if (t.check.set)
    return {{"step", t.check.step},
            {"what", b.text(t.check.what)},
            {"expected", b.text(t.check.expected)},
            {"found", b.text(t.check.found)}};
  int step = -1;
  // Walks back from the last used step, so the latest failed one is named; with three used it
  // looks at 2, 1, 0. The step stays -1 when none failed.
  for (std::size_t i = t.used; i-- > 0;)
    if (!t.steps[i].failure.empty()) {
      step = int(i);
      break;
    }
  const CheckWords words = wordsFor(failure.kind);
  // The failure's own text stands unless a failed step was found and the kind allows something
  // more exact.
  std::string found = failure.text;
  if (step >= 0) {
    const trace::Step& s = t.steps[std::size_t(step)];
    if (failure.kind == FailureKind::Status || failure.kind == FailureKind::Bot)
      found = "status " + std::to_string(s.status);
    else if (failure.kind == FailureKind::Result)
      found = "a result that is not true";
  }
  return {{"step", step}, {"what", b.text(words.what)}, {"expected", b.text(words.expected)}, {"found", b.text(found)}};
}

}  // namespace

json::object buildExhibit(const VisitFacts& facts, const trace::Trail& trail, const Fail& failure,
                          std::size_t& bytes) {
  Builder b;
  json::object e;
  // Seconds with three decimals: 2,345,678,901 ns rounds to 2346 ms and gives 2.346.
  e["t_s"] = b.plain(double(std::llround(double(facts.startNs - facts.runStartNs) / 1e6)) / 1e3);
  e["duration_ms"] = b.plain(msBetween(facts.startNs, facts.endNs));
  e["scenario"] = b.text(facts.scenario);
  e["level"] = facts.level >= 0 ? b.plain(facts.level) : json::value(nullptr);
  e["item"] = facts.item ? itemJson(b, *facts.item) : json::object();
  e["check"] = checkJson(b, trail, failure);
  json::array exchanges;
  for (std::size_t i = 0; i < trail.used; ++i) exchanges.push_back(exchangeJson(b, trail.steps[i], facts.startNs));
  e["exchanges"] = std::move(exchanges);
  // Adds room for the exhibit's own table and for item and check, which count their values but not
  // their tables.
  bytes = b.bytes + 2 * kObjectOverhead;
  return e;
}

void Exhibits::offer(const VisitFacts& facts, const trace::Trail& trail, const Fail& failure) {
  {
    std::lock_guard lock(mu_);
    auto it = byText_.find(failure.text);
    if (it == byText_.end()) {
      // Once kTexts texts have an entry, a new text is turned away without counting in leftOut_.
      if (byText_.size() >= kTexts) return;
      it = byText_.emplace(failure.text, Kept{}).first;
    }
    // Exhibits still being built count as well, so threads offering the same text at once can't
    // together pass kPerText.
    if (it->second.exhibits.size() + it->second.building >= kPerText) return;
    ++it->second.building;
  }
  std::size_t size = 0;
  // Runs without the lock, so that other threads needn't wait while the JSON is made.
  json::object exhibit = buildExhibit(facts, trail, failure, size);
  std::lock_guard lock(mu_);
  // Looked up afresh, as another thread may have added texts and moved the table in between. The
  // entry is still there: neither offer nor fill erases one.
  Kept& kept = byText_.find(failure.text)->second;
  --kept.building;
  // The reserved place is already given back here, so a later, smaller exhibit of this text may
  // still fit.
  if (bytes_ + size > kByteBudget) {
    ++leftOut_;
    return;
  }
  bytes_ += size;
  ++kept_;
  kept.exhibits.push_back(std::move(exhibit));
}

void Exhibits::fill(json::object& report) const {
  std::lock_guard lock(mu_);
  std::size_t texts = 0, without = 0;
  if (json::value* failures = report.if_contains("failures"); failures && failures->is_array()) {
    for (json::value& row : failures->as_array()) {
      if (!row.is_object()) continue;
      json::object& f = row.as_object();
      const json::value* text = f.if_contains("text");
      if (!text || !text->is_string()) continue;
      auto it = byText_.find(std::string_view(text->as_string()));
      if (it == byText_.end()) {
        // A text without an entry counts as crowded out only when the table is full.
        if (byText_.size() >= kTexts) ++without;
        continue;
      }
      // An entry with nothing stored, its exhibits over budget or still being built, counts in
      // neither total.
      if (it->second.exhibits.empty()) continue;
      ++texts;
      f["exhibits"] = json::array(it->second.exhibits.begin(), it->second.exhibits.end());
    }
  }
  // kept counts every stored exhibit, while texts counts only the report rows that received some.
  report["exhibits"] = json::object{{"kept", kept_},       {"texts", texts},          {"texts_without", without},
                                    {"left_out", leftOut_}, {"bytes", bytes_},         {"limit_texts", kTexts},
                                    {"per_text", kPerText}};
}

}  // namespace bm::report
