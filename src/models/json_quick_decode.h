#pragma once
// The quick way through a well-formed answer: simdjson's first stage indexes the body's structural
// characters, and a walk of that index fills the records directly. It is taken only when every key
// is exactly one of its record's own, every value has its field's JSON type (or is null), every string is free
// of control characters and every number fits its field. Anything else (unknown, escaped or differently cased
// keys, wrong types, numbers out of range, invalid JSON or UTF-8) is left to the full decoder, which alone
// writes failure texts: what this path accepts, it decodes to the same record as the full decoder.
#include <cstddef>
#include <string_view>

#include "models/record_fields.h"
#include "models/records.h"

namespace bm::json_quick {

// True when `body` was decoded into the record at `root`. False: `root` may hold part of a value, and the
// caller starts over with the full decoder. `capacity` is the size of the memory that holds `body`; with room
// for the parser's padding after the body it is read where it lies, otherwise it is copied first. Place texts
// of a list (`arena` given) view `body` where they need no unescaping.
bool tryDecode(std::string_view body, std::size_t capacity, void* root, const json_fields::RecordOps& ops,
               TextArena* arena);

}  // namespace bm::json_quick
