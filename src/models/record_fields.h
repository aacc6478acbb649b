#pragma once
// The JSON shape of each record: its keys in encoding order, the kind of each field and where it lives.
// The decoder walks these tables instead of building a document.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bm::json_fields {

enum class FieldKind : uint8_t { Text, Int, Real, Flag, Record, List };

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
};

// The field named `key`: exact match first, then ASCII case-insensitive. `hint` is where the last match
// was; answers usually list keys in table order, so the scan starts just after it.
const FieldDef* findField(const RecordOps& ops, std::string_view key, std::size_t& hint);

template <class T>
const RecordOps& opsOf();

}  // namespace bm::json_fields
