/*
 * Decodes one JSON object into a typed record, steered by the field tables in RecordOps.
 * decodeInto offers the body to json_quick::tryDecode first and, when that declines, wipes the
 * record and runs Boost's event parser with RecordHandler. The handler keeps a stack of open
 * containers: a key leaves its field in pending_, the value after it gets its destination from
 * take(), and a closing bracket pops the frame. An error stops the parser with the stack still
 * standing, and the failure text reads its path from there.
 */
#include "models/json_decode.h"

#include <boost/json/basic_parser_impl.hpp>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "models/json_quick_decode.h"
#include "models/json_store.h"
#include "models/record_fields.h"
#include "models/utf8_repair.h"

namespace bm {
namespace {

namespace bj = boost::json;
using json_fields::FieldDef;
using json_fields::FieldKind;
using json_fields::RecordOps;

// Where the next value goes.
struct Slot {
  // A default Slot discards its value, which is how the values of unknown keys are parsed and
  // dropped.
  bool skip = true;
  FieldKind kind = FieldKind::Text;
  void* target = nullptr;
  const RecordOps* inner = nullptr;
  std::size_t reserve = 0;  // List: room to make before the first element
};

// Marks a list whose room is not to be estimated; 0 would not do, as it is a valid byte position.
constexpr std::size_t kNoEstimate = std::size_t(-1);

// One open container. Skip stands for an object or array whose whole content is dropped; its
// target and ops are null and must not be used.
struct Frame {
  enum Type : uint8_t { Object, Array, Skip } type;
  void* target;
  const RecordOps* ops;
  std::size_t index;     // Array: next element; Object: key-scan hint
  std::string_view key;  // Object: the key whose value is being read (for failure texts)
  std::size_t start;     // Array without a count: where it began; else kNoEstimate
};

const char* kindName(FieldKind k) {
  switch (k) {
    case FieldKind::Text:
    case FieldKind::PlaceText: return "text";
    case FieldKind::Int: return "integer";
    case FieldKind::Real: return "number";
    case FieldKind::Flag: return "true/false";
    case FieldKind::Record: return "object";
    case FieldKind::List: return "array";
  }
  return "?";
}

// basic_parser handler that writes each value into the field the record tables name.
class RecordHandler {
 public:
  // basic_parser requires these four limits of its handler; the largest size_t means no limit of
  // our own.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // The root slot has kind Record, so a top-level array, string or number fails with a type error.
  RecordHandler(void* root, const RecordOps& ops, std::string_view input, TextArena* arena)
      : root_{false, FieldKind::Record, root, &ops},
        arena_(arena),
        begin_(input.data()),
        end_(input.data() + input.size()),
        validEnd_(input.data() + validUtf8Length(input)) {
    stack_.reserve(8);
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  // The slot is taken before the push, since take() reads the frame on top, which must still be
  // the parent's. Below a Skip frame take() gives a skip slot, so nested containers push Skip in
  // turn.
  bool on_object_begin(bj::error_code& ec) {
    Slot s = take();
    if (s.skip) return push(Frame::Skip, nullptr, nullptr);
    if (s.kind != FieldKind::Record) return typeError(ec, "an object", s);
    return push(Frame::Object, s.target, s.inner);
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    stack_.pop_back();
    // Once the object's frame is gone, a list on top with index 1 has just finished its first
    // element: the one moment to estimate room for the rest.
    if (!stack_.empty()) {
      const Frame& list = stack_.back();
      if (list.type == Frame::Array && list.index == 1 && list.start != kNoEstimate) reserveLikeFirst(list);
    }
    return true;
  }

  bool on_array_begin(bj::error_code& ec) {
    Slot s = take();
    if (s.skip) return push(Frame::Skip, nullptr, nullptr);
    if (s.kind != FieldKind::List) return typeError(ec, "an array", s);
    // Announced room is made at once, and start then stays kNoEstimate so that the first element
    // does not trigger a second reservation.
    if (s.reserve) s.inner->reserve(s.target, s.reserve);
    push(Frame::Array, s.target, s.inner);
    // Brackets do not move lastPos_, so the list counts as starting where the last noted token,
    // normally its own key, ended.
    stack_.back().start = s.reserve ? kNoEstimate : lastPos_;
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    const Frame& f = stack_.back();
    // index is the number of elements read, so the list ends with exactly that many: [] gives 0,
    // and a repeated key whose second array is shorter leaves no elements of the first.
    if (f.type == Frame::Array) f.ops->resize(f.target, f.index);
    stack_.pop_back();
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    if (stack_.back().type == Frame::Object) keyBuf_.append(s.data(), s.size());
    return true;
  }
  // Resolves the key against the record's table and sets pending_ for the value that follows.
  // f.index is passed as the scan hint, kept per object so that nested records do not disturb it.
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    Frame& f = stack_.back();
    if (f.type != Frame::Object) return true;
    note(s);
    std::string_view key(s.data(), s.size());
    if (!keyBuf_.empty()) {
      keyBuf_.append(key);
      key = keyBuf_;
    }
    if (const FieldDef* d = json_fields::findField(*f.ops, key, f.index)) {
      pending_ = Slot{false, d->kind, d->addr(f.target), d->inner};
      // The hint is computed from the record as filled so far, before the list itself is read.
      if (d->sizeHint) pending_.reserve = json_store::announcedRoom(d->sizeHint(f.target));
      // The table's spelling is kept, not the body's, so the view stays valid and the path shows
      // the listed key even when the case differed.
      f.key = d->key;
    } else {
      pending_ = Slot{};
      // The frame outlives this call, so it may view the body but not keyBuf_, which is cleared
      // below, nor a buffer of the parser's.
      f.key = keyBuf_.empty() && inInput(key) ? key : std::string_view("?");
    }
    keyBuf_.clear();
    return true;
  }

  // A string in parts (split input, escapes) is gathered in scratch_ and stored when it ends.
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!strOpen_) {
      // Only the first part takes the slot. In a list take() moves on by one element, so a call
      // per part would count one string several times.
      Slot t = take();
      if (!t.skip && !isText(t.kind)) return typeError(ec, "a string", t);
      str_ = t.skip ? Slot{} : t;
      scratch_.clear();
      strOpen_ = true;
    }
    if (!str_.skip) scratch_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    note(s);
    if (strOpen_) {
      // Reset before any return, or the next string would be appended to this one's slot.
      strOpen_ = false;
      if (str_.skip) return true;
      scratch_.append(s.data(), s.size());
      // Whatever was unescaped from a body valid throughout is valid.
      if (validEnd_ != end_) repairUtf8(scratch_, 0);
      setText(str_, scratch_);
      return true;
    }
    Slot t = take();
    if (t.skip) return true;
    if (!isText(t.kind)) return typeError(ec, "a string", t);
    const std::string_view text(s.data(), s.size());
    // The body was checked as a whole: a string taken as it stands from its valid part is valid.
    const bool inBody = inInput(text);
    if (validEnd_ == end_ || (inBody && text.data() + text.size() <= validEnd_)) {
      setText(t, text);
      return true;
    }
    scratch_.assign(text);
    // The second argument is how many leading bytes of the text are already known to be valid: a
    // text starting at byte 10 with the first bad byte at 14 passes 4, one starting past the bad
    // byte passes 0.
    repairUtf8(scratch_, inBody && text.data() < validEnd_ ? static_cast<std::size_t>(validEnd_ - text.data()) : 0);
    setText(t, scratch_);
    return true;
  }

  bool on_number_part(bj::string_view, bj::error_code&) {
    // After a split the final callback sees only the tail of the number, so setReal must not read
    // the value from that view.
    numberSplit_ = true;
    return true;
  }
  // Boost reports an integer here when it fits int64_t. A Real field accepts it too, so 5 is as
  // good as 5.0 there.
  bool on_int64(int64_t i, bj::string_view s, bj::error_code& ec) {
    note(s);
    Slot t = take();
    if (t.skip) return true;
    if (t.kind == FieldKind::Int) {
      *static_cast<int64_t*>(t.target) = i;
      return true;
    }
    if (t.kind == FieldKind::Real) return setReal(ec, t, static_cast<double>(i), s);
    return typeError(ec, "a number", t);
  }
  bool on_uint64(uint64_t u, bj::string_view s, bj::error_code& ec) {
    note(s);
    Slot t = take();
    if (t.skip) return true;
    // Boost calls on_uint64 only for values too large for int64_t, from 9223372036854775808 up, so
    // an Int field can never hold them.
    if (t.kind == FieldKind::Int) return fail(ec, "an integer beyond the signed 64-bit range");
    if (t.kind == FieldKind::Real) return setReal(ec, t, static_cast<double>(u), s);
    return typeError(ec, "a number", t);
  }
  bool on_double(double d, bj::string_view s, bj::error_code& ec) {
    note(s);
    Slot t = take();
    if (t.skip) return true;
    if (t.kind == FieldKind::Int) {
      // Integers too large even for uint64_t arrive as doubles. The spelling tells the cases
      // apart: 18446744073709551616 is out of range, while 1.0 and 1e3 are refused for their form,
      // though their values are whole.
      bool integral = std::string_view(s.data(), s.size()).find_first_of(".eE") == std::string_view::npos;
      return fail(ec, integral ? "an integer beyond the signed 64-bit range"
                               : "a number with a fraction or exponent for an integer");
    }
    if (t.kind == FieldKind::Real) return setReal(ec, t, d, s);
    return typeError(ec, "a number", t);
  }

  bool on_bool(bool b, bj::error_code& ec) {
    Slot t = take();
    if (t.skip) return true;
    if (t.kind != FieldKind::Flag) return typeError(ec, b ? "true" : "false", t);
    *static_cast<bool*>(t.target) = b;
    return true;
  }
  // null changes nothing, except that it empties a list.
  bool on_null(bj::error_code&) {
    // The slot is taken even though null writes nothing, because inside a list a null still counts
    // as an element.
    Slot t = take();
    if (!t.skip && t.kind == FieldKind::List) t.inner->resize(t.target, 0);
    return true;
  }

  // Must be called before the handler's stack changes again, as path() reads the frames left by
  // the failure. A text set by fail() comes first, since its error code is only a placeholder.
  std::string failureText(const bj::error_code& ec) const {
    std::string text = failure_;
    if (text.empty()) {
      if (ec == bj::error::incomplete) {
        // Boost reports both cases as incomplete: a body of blanks alone is called empty, while
        // {"a":1 is an unexpected end.
        bool blank = std::string_view(begin_, end_ - begin_).find_first_not_of(" \t\r\n") == std::string_view::npos;
        text = blank ? "empty body" : "unexpected end of JSON input";
      } else if (ec == bj::error::too_deep) {
        text = "nesting deeper than " + std::to_string(kMaxJsonDepth);
      } else {
        text = "invalid JSON (" + ec.message() + ")";
      }
    }
    std::string where = path();
    if (!where.empty()) text += " at " + where;
    // lastPos_ is the end of the last key, string or number noted, so the fault lies at or after
    // this byte.
    text += " (near byte " + std::to_string(lastPos_) + ")";
    return text;
  }

 private:
  static bool isText(FieldKind k) { return k == FieldKind::Text || k == FieldKind::PlaceText; }

  // Texts from the input view it: it is the body the list keeps, and the caller checked these bytes.
  void setText(const Slot& t, std::string_view text) {
    json_store::storeText(t.kind, t.target, text, arena_, inInput(text));
  }

  // Gives the destination of the next value and must be called exactly once per value: in a list
  // it fetches the element and advances index. For an object it relies on on_key having just set
  // pending_.
  Slot take() {
    if (stack_.empty()) return root_;
    Frame& f = stack_.back();
    switch (f.type) {
      case Frame::Object: return pending_;
      case Frame::Array: return Slot{false, FieldKind::Record, f.ops->element(f.target, f.index++), f.ops};
      case Frame::Skip: break;
    }
    return Slot{};
  }

  bool push(Frame::Type type, void* target, const RecordOps* ops) {
    stack_.push_back(Frame{type, target, ops, 0, {}, kNoEstimate});
    return true;
  }

  // The first element ended about where the last value read ended. Out of line: it runs once per list, and
  // inlined it costs the parser's object loop more than it saves.
  [[gnu::noinline]] void reserveLikeFirst(const Frame& f) {
    // With the list starting at 20, the first element ending at 120 and a body of 1020 bytes,
    // first is 100 and rest is 900.
    const std::size_t first = lastPos_ - f.start;
    // An element such as {} has no token to move lastPos_, which leaves no size to estimate from.
    if (first == 0) return;
    const std::size_t rest = static_cast<std::size_t>(end_ - begin_) - lastPos_;
    f.ops->reserve(f.target, json_store::estimatedRoom(first, rest, f.ops->elementBytes));
  }

  bool setReal(bj::error_code& ec, const Slot& t, double d, bj::string_view s) {
    // Boost's own conversion may be off by an ulp; from_chars rounds correctly.
    if (!numberSplit_ && inInput({s.data(), s.size()})) {
      double v;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      // from_chars reports out of range for both overflow and underflow. Both fall through to d,
      // where an infinite value fails and a tiny one is stored.
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        *static_cast<double*>(t.target) = v;
        return true;
      }
    }
    if (!std::isfinite(d) || std::fabs(d) > DBL_MAX) return fail(ec, "a number beyond the range of a double");
    *static_cast<double*>(t.target) = d;  // underflow: Boost's value, 0 or subnormal
    return true;
  }

  // Builds texts like "a string for a field of type integer"; for a Record slot it names the
  // record through inner, which must not be null.
  bool typeError(bj::error_code& ec, const char* what, const Slot& t) {
    std::string text = std::string(what) + " for ";
    if (t.kind == FieldKind::Record) {
      text += "an object (" + std::string(t.inner->name) + ")";
    } else {
      text += std::string("a field of type ") + kindName(t.kind);
    }
    return fail(ec, std::move(text));
  }

  // Returns false so that a callback can return the call directly: a false result with ec set
  // stops basic_parser.
  bool fail(bj::error_code& ec, std::string text) {
    failure_ = std::move(text);
    ec = bj::error::syntax;  // any code stops the parser; the text says what happened
    return false;
  }

  // Joins the open frames from the outside in. In {"a":[{},{"b":"x"}]} a failure at "x" gives
  // a[1].b: index has already moved past the element, hence the minus one. Skip frames add
  // nothing.
  std::string path() const {
    std::string out;
    for (const Frame& f : stack_) {
      if (f.type == Frame::Object && !f.key.empty()) {
        if (!out.empty()) out += '.';
        out.append(f.key);
      } else if (f.type == Frame::Array && f.index > 0) {
        out += '[' + std::to_string(f.index - 1) + ']';
      }
    }
    return out;
  }

  // Tells views of the body from views of a parser buffer or scratch_ by address. setText passes
  // the answer on, so a wrong yes would let a text view bytes that are about to change.
  bool inInput(std::string_view s) const { return s.data() >= begin_ && s.data() + s.size() <= end_; }
  void note(bj::string_view s) {
    if (inInput({s.data(), s.size()})) lastPos_ = static_cast<std::size_t>(s.data() + s.size() - begin_);
  }

  Slot root_;
  // Set by on_key, for known and unknown keys alike, and read by take() when the value starts.
  Slot pending_;
  std::vector<Frame> stack_;
  TextArena* arena_;  // what a list's place texts view, the input among it; null: they own their bytes
  // Empty between keys; content in on_key means the key arrived in parts.
  std::string keyBuf_;
  std::string scratch_;
  Slot str_;  // the string being gathered in parts
  bool strOpen_ = false;
  bool numberSplit_ = false;
  const char* begin_;
  const char* end_;
  const char* validEnd_;  // the body is valid UTF-8 up to here
  std::size_t lastPos_ = 0;
  // Stays empty when the parser itself found the error; failureText then words it from the error
  // code.
  std::string failure_;
};

// Tries the quick decoder, then the full one, and on a failure caused by lone surrogate escapes
// starts again on a patched copy. That retry passes no shared body, so a list makes its own copy:
// the patched string dies with this call.
template <class T>
Failure decodeInto(std::string_view body, std::shared_ptr<const std::string> shared, T& out, bool quick) {
  out = T{};
  // Allocation (std::bad_alloc) and the quick parsers' pool lock (std::system_error) throw; none may leave a task.
  try {
    // Records with an arena member are the lists whose texts view the body.
    constexpr bool isList = requires { out.arena; };
    if constexpr (isList) {
      // A list's texts view its body: the caller's shared one, or else a copy that the list keeps.
      if (!shared || shared->data() != body.data()) shared = std::make_shared<const std::string>(body);
      // From here on the kept string is what gets parsed; views into the caller's bytes could
      // outlive them.
      body = *shared;
    }
    // tryDecode needs readable padding after the body. A string's spare capacity can provide it; 0
    // makes tryDecode copy the body first.
    const std::size_t capacity = shared && shared->data() == body.data() ? shared->capacity() : 0;
    auto startOver = [&]() -> TextArena* {
      out = T{};
      if constexpr (isList) {
        out.arena.renew(shared);
        return &out.arena;
      }
      return nullptr;
    };
    const RecordOps& ops = json_fields::opsOf<T>();
    // A quick decoder that gives up may have filled some fields already, so startOver runs again
    // before the full one. Otherwise a missing key would show a value from the abandoned attempt.
    if (quick && json_quick::tryDecode(body, capacity, &out, ops, startOver())) return std::nullopt;

    TextArena* arena = startOver();
    bj::parse_options opt;
    opt.max_depth = kMaxJsonDepth;
    opt.allow_invalid_utf8 = true;  // the handler repairs strings itself
    bj::basic_parser<RecordHandler> parser(opt, &out, ops, body, arena);
    bj::error_code ec;
    // false says that no more input follows, so a body that breaks off is reported as incomplete
    // instead of waiting for more.
    parser.write_some(false, body.data(), body.size(), ec);
    if (!ec) return std::nullopt;
    // Boost refuses escapes of lone surrogates; they stand for U+FFFD here, as for any bad character.
    if (std::string patched(body); replaceLoneSurrogates(patched)) return decodeInto(patched, nullptr, out, quick);
    return Fail{FailureKind::Decode, parser.handler().failureText(ec)};
  } catch (const std::exception& e) {
    return Fail{FailureKind::Decode, std::string("decoding failed: ") + e.what()};
  }
}

}  // namespace

// These overloads differ only in the record type, and all pass true to try the quick decoder
// first.
Failure decodeJson(const JsonBody& body, Home& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, Activity& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, HomeList& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, ActivityList& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, HomeReservations& out) {
  return decodeInto(body.text, body.shared, out, true);
}
Failure decodeJson(const JsonBody& body, ActivityReservations& out) {
  return decodeInto(body.text, body.shared, out, true);
}
Failure decodeJson(const JsonBody& body, ApiResult& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, Calendar& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, ServerInfo& out) { return decodeInto(body.text, body.shared, out, true); }
Failure decodeJson(const JsonBody& body, PostDataResult& out) {
  return decodeInto(body.text, body.shared, out, true);
}

template <class T>
Failure decodeJsonFully(const JsonBody& body, T& out) {
  return decodeInto(body.text, body.shared, out, false);
}
// The template's body is visible only in this source file, so a record type without a line here
// compiles for callers but fails to link.
template Failure decodeJsonFully(const JsonBody&, Home&);
template Failure decodeJsonFully(const JsonBody&, Activity&);
template Failure decodeJsonFully(const JsonBody&, HomeList&);
template Failure decodeJsonFully(const JsonBody&, ActivityList&);
template Failure decodeJsonFully(const JsonBody&, HomeReservations&);
template Failure decodeJsonFully(const JsonBody&, ActivityReservations&);
template Failure decodeJsonFully(const JsonBody&, ApiResult&);
template Failure decodeJsonFully(const JsonBody&, Calendar&);
template Failure decodeJsonFully(const JsonBody&, ServerInfo&);
template Failure decodeJsonFully(const JsonBody&, PostDataResult&);

}  // namespace bm
