#include "models/json_quick_decode.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/json_store.h"
#include "util/cores.h"

namespace bm::json_quick {
namespace {

namespace sj = simdjson;
using json_fields::FieldDef;
using json_fields::FieldKind;
using json_fields::RecordOps;

// Bodies up to this size are read in the pool's rooms, larger ones (up to the next bound) in a room made for
// them alone, and larger still by the full decoder. A room keeps the pages that its largest body touched
// (four bytes per JSON token); kept rooms would hold them for good.
constexpr std::size_t kKeptBytes = 1u << 20;
constexpr std::size_t kMaxQuickBytes = 4u << 20;

// What the parser's first stage needs for a body of up to `bytes` (its index of the body's structural
// characters) and room to unescape any text of such a body. Made once, whole: grown answer by answer it was
// made again a hundred times per run, each time faulting in fresh pages and leaving holes in the heaps (the
// peak memory of a run rose by a sixth). Made whole, it is mapped apart and only the pages that answers reach
// are ever touched.
struct Room {
  explicit Room(std::size_t bytes) {
    // On failure the room stays unready, and the full decoder takes the answers.
    if (sj::get_active_implementation()->create_dom_parser_implementation(bytes, sj::DEFAULT_MAX_DEPTH, indexer))
      indexer.reset();
    // Unescaping writes whole blocks of the padding's size past the text.
    unescaped.reset(new (std::nothrow) uint8_t[bytes + sj::SIMDJSON_PADDING]);
  }
  bool ready() const { return indexer && unescaped; }

  std::unique_ptr<sj::internal::dom_parser_implementation> indexer;
  std::unique_ptr<uint8_t[]> unescaped;
};

struct Workspace {
  Room room{kKeptBytes};
  std::string padded;  // a copy of a body that has no room for the padding after it
};

// A few workspaces shared by all threads, made on first need and kept: one per thread would keep room for a
// whole answer in each of dozens of them, and rooms made and dropped on demand leave that memory scattered
// over the allocator's arenas. When every one is busy the caller decodes without one.
class WorkspacePool {
 public:
  WorkspacePool() : limit_(static_cast<std::size_t>(std::clamp(2 * usableCores(), 2, 16))) {}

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

// JSON's four blanks, looked up: one test per text instead of four.
constexpr auto kBlank = [] {
  std::array<bool, 256> blank{};
  for (const uint8_t c : {' ', '\t', '\n', '\r'}) blank[c] = true;
  return blank;
}();
bool isBlank(uint8_t c) { return kBlank[c]; }

// Walks the body's structural characters (each brace, bracket, colon and comma, and the first byte of each
// string, number and literal) straight into the records, checking the grammar between them as it goes. The
// first stage has already refused invalid UTF-8, raw control characters in strings and unclosed strings
// anywhere in the body. Numbers, literals and escapes are read by the parser's own routines, so a value is
// taken on exactly the parser's terms.
class IndexWalk {
 public:
  // `input` is where the first stage read the body (with padding after it), `body` where the caller keeps the
  // same bytes; `index` holds the positions of the body's structural characters, the last of them a closing
  // brace.
  IndexWalk(const uint8_t* input, std::size_t size, const char* body, const uint32_t* index,
            const sj::internal::dom_parser_implementation& parser, uint8_t* unescaped, TextArena* arena)
      : input_(input),
        inputEnd_(input + size),
        body_(body),
        at_(index),
        parser_(parser),
        unescaped_(unescaped),
        arena_(arena),
        searchedFrom_(reinterpret_cast<const char*>(inputEnd_)) {}

  // The value at the first position must be an object; whatever follows it is not read.
  bool root(void* target, const RecordOps& ops) { return peek() == '{' && record(target, ops); }

 private:
  uint8_t peek() const { return input_[*at_]; }
  const uint8_t* here() const { return input_ + *at_; }
  // The value here, up to the next structural character, without the blanks before that. Every value is
  // followed by one, since the last is a closing brace.
  std::string_view token() const {
    const uint8_t* end = input_ + at_[1];
    while (end > here() && isBlank(end[-1])) --end;
    return {reinterpret_cast<const char*>(here()), static_cast<std::size_t>(end - here())};
  }

  // At the opening brace; leaves the walk past the closing one.
  bool record(void* target, const RecordOps& ops) {
    ++at_;
    if (peek() == '}') {
      ++at_;
      return true;
    }
    std::size_t hint = 0;
    for (;;) {
      if (peek() != '"') return false;
      const FieldDef* def = exactField(ops, reinterpret_cast<const char*>(here()) + 1, hint);
      if (!def) return false;
      ++at_;
      if (peek() != ':') return false;
      ++at_;
      if (!value(*def, target)) return false;
      const uint8_t next = peek();
      ++at_;
      if (next == ',') continue;
      return next == '}';
    }
  }

  // The field whose key the raw key (its bytes after the opening quote) spells exactly, or null.
  static const FieldDef* exactField(const RecordOps& ops, const char* raw, std::size_t& hint) {
    return json_fields::findExact(ops, hint, [raw](const FieldDef& d) {
      // A table key holds no quote or backslash, so a quote right after it closes the raw key.
      return json_fields::sameKey(d.key, {raw, d.key.size()}) && raw[d.key.size()] == '"';
    });
  }

  // A null changes nothing, except that it empties a list; a token that merely starts like one is refused.
  bool null() {
    const uint8_t* p = here();
    if (sj::builtin::atomparsing::str4ncmp(p, "null") || !sj::internal::structural_or_whitespace[p[4]])
      return false;
    ++at_;
    return true;
  }

  bool value(const FieldDef& def, void* owner) {
    void* target = def.addr(owner);
    const uint8_t c = peek();
    if (c == 'n') {
      if (!null()) return false;
      if (def.kind == FieldKind::List) def.inner->resize(target, 0);
      return true;
    }
    switch (def.kind) {
      case FieldKind::Text:
      case FieldKind::PlaceText:
        return c == '"' && text(def.kind, target);
      case FieldKind::Int:
        return isNumberStart(c) && integer(*static_cast<int64_t*>(target));
      case FieldKind::Real:
        return isNumberStart(c) && real(*static_cast<double*>(target));
      case FieldKind::Flag:
        return (c == 't' || c == 'f') && flag(*static_cast<bool*>(target));
      case FieldKind::Record:
        return c == '{' && record(target, *def.inner);
      case FieldKind::List:
        return c == '[' &&
               list(*def.inner, target, def.sizeHint ? json_store::announcedRoom(def.sizeHint(owner)) : 0);
    }
    return false;
  }

  static bool isNumberStart(uint8_t c) { return c == '-' || (c >= '0' && c <= '9'); }

  bool text(FieldKind kind, void* target) {
    const std::string_view quoted = token();
    if (quoted.size() < 2) return false;
    const std::string_view raw = quoted.substr(1, quoted.size() - 2);
    if (hasBackslash(raw)) {
      const uint8_t* end = parser_.parse_string(reinterpret_cast<const uint8_t*>(raw.data()), unescaped_);
      if (!end) return false;
      const std::string_view unescaped(reinterpret_cast<const char*>(unescaped_),
                                       static_cast<std::size_t>(end - unescaped_));
      json_store::storeText(kind, target, unescaped, arena_, false);
    } else {
      const std::string_view inBody(body_ + (raw.data() - reinterpret_cast<const char*>(input_)), raw.size());
      // A list's place texts, nearly all the texts of a body, view it: inline, where the store's other cases
      // keep it out of line.
      if (kind == FieldKind::PlaceText && arena_) {
        static_cast<Text*>(target)->refer(inBody);
      } else {
        json_store::storeText(kind, target, inBody, arena_, true);
      }
    }
    ++at_;
    return true;
  }

  // Texts are read in body order, so one search forward finds the backslashes of all of them: a body holds
  // few, and looking through each text on its own cost a seventh of the decoding.
  bool hasBackslash(std::string_view raw) {
    const char* from = raw.data();
    if (from < searchedFrom_ || nextBackslash_ < from) {
      searchedFrom_ = from;
      const char* end = reinterpret_cast<const char*>(inputEnd_);
      const void* found = std::memchr(from, '\\', static_cast<std::size_t>(end - from));
      nextBackslash_ = found ? static_cast<const char*>(found) : end;
    }
    return nextBackslash_ < from + raw.size();
  }

  bool integer(int64_t& out) {
    if (sj::builtin::numberparsing::parse_integer(here()).get(out)) return false;
    ++at_;
    return true;
  }

  // The full decoder's parser counts an exponent in 32 bits and refuses one beyond them, even on a zero.
  static bool exponentOverflows(std::string_view number) {
    const std::size_t e = number.find_first_of("eE");
    if (e == std::string_view::npos) return false;
    std::size_t i = e + 1;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    std::int64_t value = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
      if ((value = value * 10 + (number[i] - '0')) > INT32_MAX) return true;
    return false;
  }

  // The parser checks the number; from_chars rounds correctly, as the full decoder does.
  bool real(double& out) {
    double checked;
    if (sj::builtin::numberparsing::parse_double(here()).get(checked)) return false;
    const std::string_view number = token();
    if (exponentOverflows(number)) return false;  // the full decoder refuses it with its own text
    const auto r = std::from_chars(number.data(), number.data() + number.size(), out);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return false;
    ++at_;
    return true;
  }

  // The parser's rule for a literal: true or false, then a structural character or a blank.
  bool flag(bool& out) {
    const uint8_t* p = here();
    const bool notTrue = sj::builtin::atomparsing::str4ncmp(p, "true");
    const bool notFalse = sj::builtin::atomparsing::str4ncmp(p, "fals") | (p[4] ^ 'e');
    if ((notTrue && notFalse) || !sj::internal::structural_or_whitespace[p[notTrue ? 5 : 4]]) return false;
    out = !notTrue;
    ++at_;
    return true;
  }

  // At the opening bracket; leaves the walk past the closing one.
  bool list(const RecordOps& ops, void* target, std::size_t announced) {
    if (announced) ops.reserve(target, announced);
    ++at_;
    std::size_t count = 0;
    if (peek() == ']') {
      ++at_;
      ops.resize(target, 0);
      return true;
    }
    const uint8_t* firstStart = nullptr;
    for (;;) {
      if (count == 0) {
        firstStart = here();
      } else if (count == 1 && !announced) {
        ops.reserve(target, json_store::estimatedRoom(static_cast<std::size_t>(here() - firstStart),
                                                      static_cast<std::size_t>(inputEnd_ - here()), ops.elementBytes));
      }
      void* item = ops.element(target, count++);
      const uint8_t c = peek();
      if (c == 'n') {
        if (!null()) return false;
      } else if (c != '{' || !record(item, ops)) {
        return false;
      }
      const uint8_t next = peek();
      ++at_;
      if (next == ',') continue;
      if (next != ']') return false;
      ops.resize(target, count);
      return true;
    }
  }

  const uint8_t* input_;
  const uint8_t* inputEnd_;
  const char* body_;
  const uint32_t* at_;  // the structural character the walk stands on
  const sj::internal::dom_parser_implementation& parser_;
  uint8_t* unescaped_;
  TextArena* arena_;
  const char* searchedFrom_;  // no backslash lies from here up to nextBackslash_
  const char* nextBackslash_ = nullptr;
};

bool decodeIn(Room& room, const uint8_t* input, std::size_t size, const char* body, void* root, const RecordOps& ops,
              TextArena* arena) {
  if (!room.ready()) return false;
  sj::internal::dom_parser_implementation& indexer = *room.indexer;
  if (indexer.stage1(input, size, sj::stage1_mode::regular)) return false;
  const std::size_t count = indexer.n_structural_indexes;
  uint32_t* index = indexer.structural_indexes.get();
  // Every value must be followed by a structural character, so the last must close an object; text after the
  // root that ends otherwise is left to the full decoder. The walk never reads past the root, as the full
  // decoder does not.
  if (count == 0 || input[index[count - 1]] != '}') return false;
  // Past the last position the walk finds the root's opening brace, which nothing may follow: a body that
  // ends too soon is refused there, whatever the bytes after it are.
  index[count] = index[0];
  IndexWalk walk(input, size, body, index, indexer, room.unescaped.get(), arena);
  return walk.root(root, ops);
}

}  // namespace

bool tryDecode(std::string_view body, std::size_t capacity, void* root, const RecordOps& ops, TextArena* arena) {
  if (body.size() > kMaxQuickBytes) return false;
  Workspace* w = pool().take();
  if (!w) return false;
  const char* input = body.data();
  if (capacity < body.size() + sj::SIMDJSON_PADDING) {
    w->padded.resize(body.size() + sj::SIMDJSON_PADDING);
    std::memcpy(w->padded.data(), body.data(), body.size());
    input = w->padded.data();
  }
  std::optional<Room> once;
  Room& room = body.size() <= kKeptBytes ? w->room : once.emplace(body.size());
  const bool done =
      decodeIn(room, reinterpret_cast<const uint8_t*>(input), body.size(), body.data(), root, ops, arena);
  if (w->padded.capacity() > kKeptBytes) std::string().swap(w->padded);
  pool().give(w);
  return done;
}

}  // namespace bm::json_quick
