#pragma once
// How both decoders store what they read: texts, and the room a list makes ahead of its elements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "models/record_fields.h"
#include "models/records.h"

namespace bm::json_store {

// Growing a list of large records one doubling at a time costs more than the decoding itself, so a list
// reserves what its record's count announced, within reason. A list without a count reserves, once its
// first element is read, as many more as the rest of the body could hold of elements that size, within a
// bound on the memory (a user's reservations grow into the thousands over a run).
inline constexpr int64_t kMaxReserve = 1024;
inline constexpr std::size_t kMaxEstimatedBytes = 8u << 20;

inline std::size_t announcedRoom(int64_t count) {
  return static_cast<std::size_t>(std::clamp<int64_t>(count, 0, kMaxReserve));
}

// Room for a whole list whose first element took `first` bytes, with `rest` bytes of body after it. Elements
// differ in length, and one too many would copy the whole list into twice the room, so the estimate has a
// quarter to spare.
inline std::size_t estimatedRoom(std::size_t first, std::size_t rest, std::size_t elementBytes) {
  const std::size_t estimate = 1 + rest / first + rest / first / 4;
  const std::size_t bound = std::max<std::size_t>(kMaxReserve, kMaxEstimatedBytes / elementBytes);
  return std::min(estimate, bound);
}

// A text field takes `text`. In a list (`arena` given) a place text views the body when `inBody` (the caller
// checked those bytes) and otherwise a copy in the arena; anywhere else it owns a copy.
inline void storeText(json_fields::FieldKind kind, void* target, std::string_view text, TextArena* arena,
                      bool inBody) {
  if (kind == json_fields::FieldKind::Text) {
    auto& out = *static_cast<std::string*>(target);
    // A fresh field gets its buffer at the exact size in one step; assign() takes the generic replace path.
    if (out.capacity() < text.size()) {
      out = std::string(text);
    } else {
      out.assign(text);
    }
    return;
  }
  auto& out = *static_cast<Text*>(target);
  if (!arena) {
    out = text;
  } else if (inBody) {
    out.refer(text);
  } else {
    out.refer(arena->keep(text));
  }
}

}  // namespace bm::json_store
