#pragma once
// The JSON shape of each record: its keys in encoding order, the kind of each field and where it lives.
// The decoder walks these tables instead of building a document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace bm::json_fields {

// Text is a std::string; PlaceText a Text (text.h), which in a decoded list views memory the list keeps.
enum class FieldKind : uint8_t { Text, PlaceText, Int, Real, Flag, Record, List };

struct RecordOps;

struct FieldDef {
  std::string_view key;
  FieldKind kind;
  void* (*addr)(void* record);
  const RecordOps* inner;  // the record, or the list's element record
  // List: the element count that the record announced before the list ("count"), to reserve room for.
  int64_t (*sizeHint)(const void* record) = nullptr;
};

struct RecordOps {
  std::string_view name;
  std::span<const FieldDef> fields;
  // For a std::vector of this record: the element at `index`, appended when the list is shorter.
  void* (*element)(void* list, std::size_t index);
  void (*resize)(void* list, std::size_t count);
  void (*reserve)(void* list, std::size_t count);
  std::size_t (*size)(const void* list);
  const void* (*at)(const void* list, std::size_t index);
  std::size_t elementBytes;  // sizeof the record
};

// Equal bytes, compared inline: a library call per key costs more than the short keys of the tables.
inline bool sameKey(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto load8 = [](const char* p) { uint64_t v; std::memcpy(&v, p, 8); return v; };
  auto load4 = [](const char* p) { uint32_t v; std::memcpy(&v, p, 4); return v; };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(x + i) != load8(y + i)) return false;
    return load8(x + n - 8) == load8(y + n - 8);
  }
  if (n >= 4) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// The first field, from the hint on and around, whose key `spells` accepts; `hint` moves past it. Answers
// usually list keys in table order, so the field at the hint is tried first.
template <class Spells>
const FieldDef* findExact(const RecordOps& ops, std::size_t& hint, Spells spells) {
  const std::size_t n = ops.fields.size();
  for (std::size_t k = 0, i = hint < n ? hint : 0; k < n; ++k, i = (i + 1 == n ? 0 : i + 1)) {
    if (spells(ops.fields[i])) {
      hint = i + 1;
      return &ops.fields[i];
    }
  }
  return nullptr;
}

const FieldDef* findFieldScan(const RecordOps& ops, std::string_view key, std::size_t& hint);

// The field named `key`: exact match first, from the hint as findExact does, then ASCII case-insensitive.
inline const FieldDef* findField(const RecordOps& ops, std::string_view key, std::size_t& hint) {
  if (hint < ops.fields.size() && sameKey(ops.fields[hint].key, key)) return &ops.fields[hint++];
  return findFieldScan(ops, key, hint);
}

template <class T>
const RecordOps& opsOf();

}  // namespace bm::json_fields
