#include "models/text.h"

#include <algorithm>
#include <memory_resource>
#include <optional>
#include <ostream>

#include "models/records.h"

namespace bm {

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

struct TextArena::Held {
  std::shared_ptr<const std::string> body;
  std::optional<std::pmr::monotonic_buffer_resource> arena;  // made for the first text that needs it
};

void TextArena::renew(std::shared_ptr<const std::string> body) {
  held_ = std::make_shared<Held>();
  held_->body = std::move(body);
}

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  if (!held_) held_ = std::make_shared<Held>();
  if (!held_->arena) {
    // Texts with escapes are a small part of a listing; the arena grows if they are more.
    const std::size_t bodySize = held_->body ? held_->body->size() : 0;
    held_->arena.emplace(std::clamp<std::size_t>(bodySize / 16, 256, 1 << 20));
  }
  char* copy = static_cast<char*>(held_->arena->allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

}  // namespace bm
