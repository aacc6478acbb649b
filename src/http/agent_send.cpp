// sendRequest: answer from the per-agent cache when an entry is fresh, otherwise exchange, then store.
#include "http/agent_impl.h"
#include "http/exchange.h"
#include "http/header_util.h"
#include "http/response_impl.h"

namespace bm::http {
namespace {

// The entry is moved last, after its status and body have been read from it.
Response replay(std::shared_ptr<const CacheEntry> entry, trace::Visit* visit) {
  auto impl = std::make_unique<Response::Impl>();
  impl->visit = visit;
  impl->status = entry->status;
  impl->body = entry->body;
  impl->entry = std::move(entry);
  return Response(std::move(impl));
}

}  // namespace

Result<Response> HttpAgent::Impl::send(Request& request, trace::Operation operation) {
  // One deadline on the steady clock bounds the whole exchange; the wall-clock time below is for
  // comparison with HTTP dates.
  const auto deadline = Clock::now() + limit;
  const SysTime now = std::chrono::system_clock::now();
  const std::string key = request.url.text();
  visit->exchangeBegun(operation, request.method, request.url.target);

  std::shared_ptr<const CacheEntry> entry = cache.lookup(key);
  if (entry) {
    // These validators let the server answer a stale entry with 304 instead of a full body; that
    // answer is completed from the entry below.
    if (entry->lastModified) request.setHeader("If-Modified-Since", formatHttpDate(*entry->lastModified));
    if (!entry->etag.empty()) request.setHeader("If-None-Match", entry->etag);
  }

  Response response;
  if (entry && isFresh(*entry, request, now)) {
    response = replay(entry, visit);
    // False marks an answer given without any exchange; the 304 branch passes true when an entry
    // supplied the body.
    visit->cacheAnswered(false);
  } else {
    auto sent = exchange(request, deadline);
    if (!sent) return sent;
    response = std::move(sent.value());
  }
  Response::Impl& r = *response.impl_;
  // Dates, ETag and Vary names are read through this reference, so those reads must stay ahead of
  // the move of r.headers into the entry.
  const std::vector<Header>& headers = r.headerList();
  visit->answered(r.status);

  if (r.status == 304) {
    visit->cacheAnswered(entry != nullptr);
    if (r.live) r.live->release();
    r.live.reset();
    // The entry's body is already decoded, so the coding of the 304 must not be applied to it. The
    // status stays 304.
    r.coding = Coding::Identity;
    r.body = entry ? entry->body : emptyBody();
    return response;
  }
  if (request.method != "GET" || request.header("Authorization") || !isStorableStatus(r.status)) return response;

  auto directives = parseCacheControl(headerValues(headers, "Cache-Control"));
  // A malformed Cache-Control in the response fails the whole send, although the exchange itself
  // succeeded.
  if (!directives) return Fail{directives.kind(), failurePrefix(request) + directives.failure()};
  if (directives->noStore) return response;

  // Replayed answers get a new entry too; the old one is shared and const, so its headers are
  // copied below rather than moved.
  auto stored = std::make_shared<CacheEntry>();
  auto dateOf = [&](std::string_view name) -> std::optional<SysTime> {
    const std::string* v = findHeader(headers, name);
    return v ? parseHttpDate(*v) : std::nullopt;
  };
  stored->expires = dateOf("Expires");
  stored->lastModified = dateOf("Last-Modified");
  stored->date = dateOf("Date");
  if (const std::string* etag = findHeader(headers, "ETag")) stored->etag = *etag;
  // With none of these the entry could be neither dated nor revalidated; max-age=60 alone is
  // enough to go on.
  if (!stored->expires && !stored->lastModified && stored->etag.empty() && !directives->has("max-age"))
    return response;

  // Storing needs the whole body now, so a failed read fails the send and stores nothing.
  // Responses that returned earlier leave the reading to the caller.
  auto body = response.readBody();
  if (!body) return std::move(body).fail();
  stored->storedAt = now;
  // Request directives are recorded only; a malformed one does not stop the store.
  if (auto req = parseCacheControl(headerValues(request.headers, "Cache-Control"))) stored->requestDirectives = req.value();
  stored->responseDirectives = std::move(directives.value());
  stored->varyNames = varyNamesOf(headers);
  stored->varyKey = varyKeyOf(stored->varyNames, request);
  stored->status = r.status;
  // The response then reads its headers from the entry: moved there, not copied.
  if (r.entry)
    stored->headers = r.entry->headers;
  else
    stored->headers = std::move(r.headers);
  r.body = body.value();
  stored->body = std::move(body.value());  // shared with the response, not copied
  // Must precede the store, which moves the pointer away.
  r.entry = stored;
  cache.store(key, std::move(stored));
  return response;
}

}  // namespace bm::http
