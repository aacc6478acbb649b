/*
 * Checks how CSV text is split into records: the dialect that is accepted, the line each record is
 * said to start on, and the words used for malformed input. readCsv gets the text itself, so no
 * files are needed, and returns either the records or a failure text. fieldsOf drops the line
 * numbers so that the first test can compare plain fields; the later tests are about the numbers.
 */
#include "data/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fieldsOf(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const auto& r : records) rows.push_back(r.Fields);
  return rows;
}

// A CR belongs to the line end only directly before an LF. On its own it is data, and inside
// quotes both characters are kept.
TEST(CsvReader, ReadsTheDialect) {
  const struct {
    const char* name;
    std::string input;
    Rows want;
  } cases[] = {
      {"empty file", "", {}},
      {"plain, LF ends", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CRLF ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"no final line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"quoted comma", "\"x,y\",b\n", {{"x,y", "b"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",b\n", {{"say \"hi\"", "b"}}},
      {"line breaks in quotes kept as they are", "\"l1\nl2\r\nl3\",b\n", {{"l1\nl2\r\nl3", "b"}}},
      {"empty quoted and empty plain fields", "\"\",,x\n", {{"", "", "x"}}},
      {"trailing comma gives an empty last field", "a,\n", {{"a", ""}}},
      {"empty lines skipped", "\na,b\n\n\r\nc,d\n\n", {{"a", "b"}, {"c", "d"}}},
      {"nothing trimmed", " a , b\t\n", {{" a ", " b\t"}}},
      {"lone CR is data", "a\rb,c\n", {{"a\rb", "c"}}},
      {"UTF-8 untouched", "東京都,\"神奈川県\"\n", {{"東京都", "神奈川県"}}},
  };
  for (const auto& c : cases) {
    auto got = readCsv(c.input);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.failure();
    EXPECT_EQ(fieldsOf(got.value()), c.want) << c.name;
  }
}

TEST(CsvReader, RecordsKnowTheLineTheyStartOn) {
  auto got = readCsv("\na,\"x\ny\"\n\nb,c\n");
  ASSERT_TRUE(got.ok()) << got.failure();
  ASSERT_EQ(got.value().size(), 2u);
  EXPECT_EQ(got.value()[0].Line, 2);
  EXPECT_EQ(got.value()[1].Line, 5);
}

// The first record sets the width for the rest. A quote that is never closed is reported on the
// line where it opens and not at the end of the file, and an empty line is counted even though it
// gives no record.
TEST(CsvReader, ErrorsNameTheLine) {
  const struct {
    const char* name;
    std::string input;
    const char* want;
  } cases[] = {
      {"stray quote in an unquoted field", "a,b\nc,d\"e\n", "line 2: quote character inside an unquoted field"},
      {"text after a closing quote", "a,\"b\"c\n", "line 1: closing quote of a quoted field is followed by text"},
      {"quote never closed", "a,b\nc,\"d\n", "line 2: quoted field is not closed before the end of the file"},
      {"record narrower than the first", "a,b,c\nd,e\n", "line 2: 2 fields, but the first record has 3"},
      {"record wider than the first", "a,b\n\nc,d,e\n", "line 3: 3 fields, but the first record has 2"},
      {"line counted inside quotes", "\"a\nb\",c\nd\n", "line 3: 1 fields, but the first record has 2"},
  };
  for (const auto& c : cases) {
    auto got = readCsv(c.input);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.failure(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace bm
