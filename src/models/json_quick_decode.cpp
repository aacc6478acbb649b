#include "models/json_quick_decode.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/json_store.h"

namespace bm::json_quick {
namespace {

namespace od = simdjson::ondemand;
using json_fields::FieldDef;
using json_fields::FieldKind;
using json_fields::RecordOps;

// Bodies up to this size are read by the pool's parsers, larger ones (up to the next bound) by a parser made
// for them alone, and larger still by the full decoder. A parser keeps the pages that its largest body
// touched (four bytes per JSON token); kept parsers would hold them for good.
constexpr std::size_t kKeptBytes = 1u << 20;
constexpr std::size_t kMaxQuickBytes = 4u << 20;

// A kept parser's room is made once, whole: grown answer by answer it was made again a hundred times per
// run, each time faulting in fresh pages and leaving holes in the heaps (the peak memory of a run rose by a
// sixth). Made whole, it is mapped apart and only the pages that answers reach are ever touched.
struct Workspace {
  Workspace() {
    // On failure iterate() tries again and fails alike, and the full decoder takes the answer.
    [[maybe_unused]] const simdjson::error_code made = parser.allocate(kKeptBytes);
  }
  od::parser parser{kKeptBytes};
  std::string padded;  // a copy of a body that has no room for the padding after it
};

// A few parsers shared by all threads, made on first need and kept: one per thread would keep room for a
// whole answer in each of dozens of them, and parsers made and dropped on demand leave that room scattered
// over the allocator's arenas. When every one is busy the caller decodes without one.
class WorkspacePool {
 public:
  WorkspacePool() : limit_(std::clamp(2 * std::thread::hardware_concurrency(), 2u, 16u)) {}

  Workspace* take() {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Workspace* w = idle_.back();
      idle_.pop_back();
      return w;
    }
    if (all_.size() == limit_) return nullptr;
    all_.push_back(std::make_unique<Workspace>());
    return all_.back().get();
  }
  void give(Workspace* w) {
    std::lock_guard lock(mutex_);
    idle_.push_back(w);
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> all_;
  std::vector<Workspace*> idle_;
};

WorkspacePool& pool() {
  // Process-wide: a cache of parser workspaces, not state of any run; every decoding thread borrows from it.
  static WorkspacePool instance;
  return instance;
}

std::string_view trimEnd(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

class QuickDecoder {
 public:
  // `input` is where the parser reads the body, `body` where the caller keeps it (the same bytes).
  QuickDecoder(const char* input, std::size_t size, const char* body, TextArena* arena)
      : input_(input), inputEnd_(input + size), body_(body), arena_(arena), searchedFrom_(inputEnd_) {}

  bool record(od::object object, void* target, const RecordOps& ops) {
    std::size_t hint = 0;
    for (auto entry : object) {
      od::field field;
      if (std::move(entry).get(field)) return false;
      const FieldDef* def = exactField(ops, field.key().raw(), hint);
      if (!def || !value(field.value(), *def, target)) return false;
    }
    return true;
  }

 private:
  // The field whose key the raw key (its bytes after the opening quote) spells exactly, or null.
  static const FieldDef* exactField(const RecordOps& ops, const char* raw, std::size_t& hint) {
    return json_fields::findExact(ops, hint, [raw](const FieldDef& d) {
      // A table key holds no quote or backslash, so a quote right after it closes the raw key.
      return json_fields::sameKey(d.key, {raw, d.key.size()}) && raw[d.key.size()] == '"';
    });
  }

  // The value's JSON type; a null is read whole, so that a token that merely starts like one is refused.
  // Forced inline: as a call it kept the value in memory and cost a fifth of the decoding.
  [[gnu::always_inline]] static bool typeOf(od::value& v, od::json_type& type) {
    if (v.type().get(type)) return false;
    if (type != od::json_type::null) return true;
    bool isNull = false;
    return !v.is_null().get(isNull) && isNull;
  }

  bool value(od::value v, const FieldDef& def, void* owner) {
    od::json_type type;
    if (!typeOf(v, type)) return false;
    void* target = def.addr(owner);
    if (type == od::json_type::null) {
      if (def.kind == FieldKind::List) def.inner->resize(target, 0);  // null empties a list, else changes nothing
      return true;
    }
    switch (def.kind) {
      case FieldKind::Text:
      case FieldKind::PlaceText:
        return type == od::json_type::string && text(v, def.kind, target);
      case FieldKind::Int:
        return type == od::json_type::number && !v.get_int64().get(*static_cast<int64_t*>(target));
      case FieldKind::Real:
        return type == od::json_type::number && real(v, *static_cast<double*>(target));
      case FieldKind::Flag:
        return type == od::json_type::boolean && !v.get_bool().get(*static_cast<bool*>(target));
      case FieldKind::Record: {
        od::object inner;
        return type == od::json_type::object && !v.get_object().get(inner) && record(inner, target, *def.inner);
      }
      case FieldKind::List:
        return type == od::json_type::array &&
               list(v, def, target, def.sizeHint ? json_store::announcedRoom(def.sizeHint(owner)) : 0);
    }
    return false;
  }

  bool text(od::value& v, FieldKind kind, void* target) {
    const std::string_view token = trimEnd(v.raw_json_token());
    if (token.size() < 2) return false;
    const std::string_view raw = token.substr(1, token.size() - 2);
    // The parser has refused raw control characters in strings already; escapes are to be undone.
    if (hasBackslash(raw)) {
      std::string_view unescaped;
      if (v.get_string().get(unescaped)) return false;
      json_store::storeText(kind, target, unescaped, arena_, false);
      return true;
    }
    od::raw_json_string skipped;
    if (v.get_raw_json_string().get(skipped)) return false;
    json_store::storeText(kind, target, {body_ + (raw.data() - input_), raw.size()}, arena_, true);
    return true;
  }

  // Texts are read in body order, so one search forward finds the backslashes of all of them: a body holds
  // few, and looking through each text on its own cost a seventh of the decoding.
  bool hasBackslash(std::string_view raw) {
    if (raw.data() < searchedFrom_ || nextBackslash_ < raw.data()) {
      searchedFrom_ = raw.data();
      const void* found = std::memchr(searchedFrom_, '\\', static_cast<std::size_t>(inputEnd_ - searchedFrom_));
      nextBackslash_ = found ? static_cast<const char*>(found) : inputEnd_;
    }
    return nextBackslash_ < raw.data() + raw.size();
  }

  // from_chars rounds correctly, as the full decoder does.
  static bool real(od::value& v, double& out) {
    const std::string_view token = trimEnd(v.raw_json_token());
    double checked;
    if (v.get_double().get(checked)) return false;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), out);
    return r.ec == std::errc() && r.ptr == token.data() + token.size();
  }

  bool list(od::value& v, const FieldDef& def, void* target, std::size_t announced) {
    od::array array;
    if (v.get_array().get(array)) return false;
    const RecordOps& ops = *def.inner;
    if (announced) ops.reserve(target, announced);
    std::size_t count = 0;
    const char* firstStart = nullptr;
    for (auto entry : array) {
      od::value element;
      if (std::move(entry).get(element)) return false;
      const std::string_view token = element.raw_json_token();
      if (count == 0) {
        firstStart = token.data();
      } else if (count == 1 && !announced) {
        ops.reserve(target, json_store::estimatedRoom(static_cast<std::size_t>(token.data() - firstStart),
                                                      static_cast<std::size_t>(inputEnd_ - token.data()),
                                                      ops.elementBytes));
      }
      void* item = ops.element(target, count++);
      od::json_type type;
      if (!typeOf(element, type)) return false;
      if (type == od::json_type::null) continue;
      od::object object;
      if (type != od::json_type::object || element.get_object().get(object) || !record(object, item, ops))
        return false;
    }
    ops.resize(target, count);
    return true;
  }

  const char* input_;
  const char* inputEnd_;
  const char* body_;
  TextArena* arena_;
  const char* searchedFrom_;  // no backslash lies from here up to nextBackslash_
  const char* nextBackslash_ = nullptr;
};

}  // namespace

bool tryDecode(std::string_view body, std::size_t capacity, void* root, const RecordOps& ops, TextArena* arena) {
  if (body.size() > kMaxQuickBytes) return false;
  Workspace* w = pool().take();
  if (!w) return false;
  const char* input = body.data();
  if (capacity < body.size() + simdjson::SIMDJSON_PADDING) {
    w->padded.resize(body.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(w->padded.data(), body.data(), body.size());
    input = w->padded.data();
  }
  std::optional<od::parser> once;
  od::parser& parser = body.size() <= kKeptBytes ? w->parser : once.emplace(kMaxQuickBytes);
  bool done = false;
  od::document document;
  od::object object;
  if (!parser.iterate(input, body.size(), body.size() + simdjson::SIMDJSON_PADDING).get(document) &&
      !document.get_object().get(object)) {
    QuickDecoder decoder(input, body.size(), body.data(), arena);
    done = decoder.record(object, root, ops);
  }
  if (w->padded.capacity() > kKeptBytes) std::string().swap(w->padded);
  pool().give(w);
  return done;
}

}  // namespace bm::json_quick
