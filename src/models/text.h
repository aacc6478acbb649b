#pragma once
// The texts of places and reservations. A decoded list's texts view memory that the list keeps alive (the
// answer's body, or its arena for texts that had to be unescaped or repaired): no heap string per field, and
// a record a third of the size of one made of strings. Anywhere else, and in every copy, a text owns a heap
// copy of its bytes.
#include <compare>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace bm {

class Text {
 public:
  Text() noexcept = default;
  Text(std::string_view s) { own(s); }
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const Text& other) : Text(other.view()) {}
  // A view stays a view: a list's elements move when it grows, and moved lists take their memory along.
  Text(Text&& other) noexcept { take(other); }
  // Nothing to reset: lists of thousands of records are freed at once.
  ~Text() {
    if (owned_) delete[] data_;
  }

  Text& operator=(const Text& other) { return *this = other.view(); }
  // Takes over an owner's bytes but copies a view's: a view must not outlive its list in a record that was
  // never part of that list.
  Text& operator=(Text&& other) noexcept(false) {
    if (this == &other) return *this;
    if (!other.owned_) return *this = other.view();
    release();
    take(other);
    return *this;
  }
  Text& operator=(std::string_view s) {
    Text copy(s);  // first: `s` may be this text's own bytes
    release();
    take(copy);
    return *this;
  }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }
  Text& operator=(const char* s) { return *this = std::string_view(s); }

  // Views `s`, whose memory the caller keeps alive as long as this text.
  void refer(std::string_view s) noexcept {
    release();
    data_ = s.data(), size_ = s.size(), owned_ = false;
  }

  void clear() noexcept { release(); }

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return data_ ? data_ : ""; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept { return a.view() <=> b; }

 private:
  void own(std::string_view s) {
    if (s.empty()) return;
    char* copy = new char[s.size()];
    std::memcpy(copy, s.data(), s.size());
    data_ = copy, size_ = s.size(), owned_ = true;
  }
  void release() noexcept {
    if (owned_) delete[] data_;
    forget();
  }
  void take(Text& other) noexcept {
    data_ = other.data_, size_ = other.size_, owned_ = other.owned_;
    other.forget();
  }
  void forget() noexcept { data_ = nullptr, size_ = 0, owned_ = false; }

  const char* data_ = nullptr;
  std::size_t size_ : 63 = 0;
  std::size_t owned_ : 1 = 0;
};

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace bm
