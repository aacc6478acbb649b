#pragma once
// Growing a string for bytes that are written into it at once, without first clearing them.
#include <cstddef>
#include <string>

namespace bm {

// Grows `s` to `size` bytes, those past its old size left as they are: the caller overwrites them before
// anything reads them (a read from a socket). Clearing them first cost a pass over every byte received.
void growForOverwrite(std::string& s, std::size_t size);

}  // namespace bm
