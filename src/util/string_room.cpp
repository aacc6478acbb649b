// Built as C++23 (see CMakeLists.txt): the one library call that grows a string without clearing it.
#include "util/string_room.h"

namespace bm {

void growForOverwrite(std::string& s, std::size_t size) {
  if (size <= s.size()) return;
  s.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

}  // namespace bm
