#pragma once
// Form-encoded query strings.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm {

using QueryPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// "k=v&k=v" with the pairs sorted by key bytes; letters, digits and - _ . ~ are kept, a space becomes +,
// every other byte %XX in upper-case hex. Empty for no pairs.
std::string encodeQuery(QueryPairs pairs);

// `path`, then "?" and the query when there is one.
std::string withQuery(std::string_view path, QueryPairs pairs);

}  // namespace bm
