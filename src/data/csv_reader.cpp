#include "data/csv_reader.h"

namespace bm {
namespace {

Fail at(int64_t line, std::string_view what) {
  return Fail{FailureKind::Check, "line " + std::to_string(line) + ": " + std::string(what)};
}

class CsvScanner {
 public:
  explicit CsvScanner(std::string_view s) : s_(s) {}

  Result<std::vector<CsvRecord>> all() {
    std::vector<CsvRecord> records;
    while (pos_ < s_.size()) {
      if (lineEndLength() > 0) {  // an empty line
        pos_ += lineEndLength();
        ++line_;
        continue;
      }
      CsvRecord record{line_, {}};
      if (Failure failure = readRecord(record.Fields)) return std::move(failure).fail();
      if (!records.empty() && record.Fields.size() != records.front().Fields.size())
        return at(record.Line, std::to_string(record.Fields.size()) + " fields, but the first record has " +
                                   std::to_string(records.front().Fields.size()));
      records.push_back(std::move(record));
    }
    return records;
  }

 private:
  // 1 for LF, 2 for CRLF, 0 when no record end starts here.
  size_t lineEndLength() const {
    if (pos_ < s_.size() && s_[pos_] == '\n') return 1;
    if (pos_ + 1 < s_.size() && s_[pos_] == '\r' && s_[pos_ + 1] == '\n') return 2;
    return 0;
  }

  // Reads fields up to and including the record end (or the end of the input).
  Failure readRecord(std::vector<std::string>& fields) {
    for (;;) {
      std::string field;
      Failure failure = (pos_ < s_.size() && s_[pos_] == '"') ? readQuoted(field) : readPlain(field);
      if (failure) return failure;
      fields.push_back(std::move(field));
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      pos_ += lineEndLength();  // the field readers stop only at a comma, a record end or the end
      ++line_;
      return std::nullopt;
    }
  }

  Failure readPlain(std::string& field) {
    const size_t start = pos_;
    size_t end = s_.find_first_of(",\n\"", pos_);
    if (end == std::string_view::npos) end = s_.size();
    if (end < s_.size() && s_[end] == '"') return at(line_, "quote character inside an unquoted field");
    // A CR belongs to the field unless it starts a CRLF record end.
    if (end < s_.size() && s_[end] == '\n' && end > start && s_[end - 1] == '\r') --end;
    field.assign(s_.substr(start, end - start));
    pos_ = end;
    return std::nullopt;
  }

  Failure readQuoted(std::string& field) {
    const int64_t opened = line_;
    ++pos_;
    for (;;) {
      const size_t q = s_.find('"', pos_);
      if (q == std::string_view::npos) {
        return at(opened, "quoted field is not closed before the end of the file");
      }
      for (size_t i = pos_; i < q; ++i)
        if (s_[i] == '\n') ++line_;
      field.append(s_.substr(pos_, q - pos_));
      pos_ = q + 1;
      if (pos_ < s_.size() && s_[pos_] == '"') {  // a doubled quote stands for one
        field.push_back('"');
        ++pos_;
        continue;
      }
      if (pos_ >= s_.size() || s_[pos_] == ',' || lineEndLength() > 0) return std::nullopt;
      return at(line_, "closing quote of a quoted field is followed by text");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace

Result<std::vector<CsvRecord>> readCsv(std::string_view content) { return CsvScanner(content).all(); }

}  // namespace bm
