/*
 * Reads catalogue files into homes or activities and keeps name lookups for them. A file is read
 * whole, split into CSV records and converted row by row by one template, with a callback for the
 * single column in which the two kinds differ. The read functions return a failure as a value,
 * while the load functions wrap them and end the process on it.
 */
#include "data/catalogue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/conversions.h"
#include "data/csv_reader.h"
#include "failure/catalogue.h"
#include "log/logs.h"
#include "score/benchmark_result.h"

namespace bm {
namespace {

// The loaders read columns 0 to 15.
constexpr size_t kColumnsRead = 16;

std::string systemMessage(std::string_view op, const std::string& path, int err) {
  std::string why = std::strerror(err);
  // Lower-cases the first letter so that the system's text reads on after the colon, as in "open
  // x.csv: no such file or directory". Only ASCII capitals are changed.
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
  return std::string(op) + " " + path + ": " + why;
}

// The fields shared by homes and activities; column 8 differs and is set by the caller.
template <class Row>
std::optional<LoadFailure> fillRow(Row& row, const std::vector<std::string>& f) {
  // The three numeric columns are converted before any field is stored, so a row that fails
  // conversion is left untouched.
  auto maxPeople = parseInteger(f[4]);
  if (!maxPeople) return LoadFailure{LoadFailureKind::Cast, colonFailure(FailureKind::Cast, maxPeople.failure()).text};
  auto price = parseInteger(f[9]);
  if (!price) return LoadFailure{LoadFailureKind::Cast, colonFailure(FailureKind::Cast, price.failure()).text};
  auto rate = parseFloat64(f[15]);
  if (!rate) return LoadFailure{LoadFailureKind::Cast, colonFailure(FailureKind::Cast, rate.failure()).text};
  row.Name = f[1];
  row.Address = f[2];
  row.Location = f[3];
  row.MaxPeopleNum = maxPeople.value();
  row.Description = f[5];
  row.CatchPhrase = f[6];
  row.Attribute = f[7];
  row.Price = price.value();
  row.Photo1 = f[10];
  row.Photo2 = f[11];
  row.Photo3 = f[12];
  row.Photo4 = f[13];
  row.Photo5 = f[14];
  row.Rate = rate.value();
  return std::nullopt;
}

template <class Row, class SetColumn8>
LoadedFile<Row> readCatalogueFile(const std::string& filePath, SetColumn8 setColumn8) {
  LoadedFile<Row> out;
  auto content = readWholeFile(filePath);
  if (!content) {
    out.failure = LoadFailure{LoadFailureKind::Open, content.failure()};
    return out;
  }
  auto records = readCsv(content.value());
  if (!records) {
    out.failure = LoadFailure{LoadFailureKind::Reader, "read " + filePath + ": " + records.failure()};
    return out;
  }
  auto& rows = records.value();
  // The highest index used is 15, hence 16 fields. An empty file passes this test and gives an
  // empty list without a failure.
  if (!rows.empty() && rows.front().Fields.size() < kColumnsRead) {
    out.failure = LoadFailure{LoadFailureKind::Reader,
                              "read " + filePath + ": line " + std::to_string(rows.front().Line) + ": " +
                                  std::to_string(rows.front().Fields.size()) + " fields, a catalogue record needs " +
                                  std::to_string(kColumnsRead)};
    return out;
  }
  out.rows.reserve(rows.size());
  for (const auto& record : rows) {
    Row row;
    if (auto failure = fillRow(row, record.Fields)) {
      out.failure = std::move(failure);
      // Rows already converted are dropped, so a failed load never hands over part of a catalogue.
      out.rows.clear();
      return out;
    }
    setColumn8(row, record.Fields[8]);
    // Work items draw a party size from 1 to MaxPeopleNum.
    if (row.MaxPeopleNum < 1) {
      out.failure = LoadFailure{LoadFailureKind::Unusable,
                                filePath + ": line " + std::to_string(record.Line) + ": \"" + std::string(row.Name) +
                                    "\" has MaxPeopleNum " + std::to_string(row.MaxPeopleNum) + ", at least 1 is needed"};
      out.rows.clear();
      return out;
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

template <class Row>
std::vector<Row> endOnFailure(LoadedFile<Row> loaded) {
  if (loaded.failure) {
    // Reader failures are passed to consoleFatal first; open, cast and unusable-row failures go
    // straight to raiseFatalError.
    if (loaded.failure->kind == LoadFailureKind::Reader) consoleFatal(loaded.failure->text);
    raiseFatalError(loaded.failure->text);
  }
  return std::move(loaded.rows);
}

}  // namespace

void Catalogue::registerHomeNameHomeMap(const std::vector<Home>& homeList) {
  // A later home with the same name replaces the earlier one, so the order in which files are
  // registered decides which stays.
  for (const auto& home : homeList) homeNameHomeMap.insert_or_assign(std::string(home.Name), home);
}

void Catalogue::registerActivityNameActivityMap(const std::vector<Activity>& activityList) {
  for (const auto& activity : activityList) activityNameActivityMap.insert_or_assign(std::string(activity.Name), activity);
}

Result<std::string> readWholeFile(const std::string& filePath) {
  std::FILE* f = std::fopen(filePath.c_str(), "rb");
  if (!f) return Fail{FailureKind::Check, systemMessage("open", filePath, errno)};
  std::string content;
  char buf[1 << 16];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    content.append(buf, n);
    // A short read means end of file or an error, told apart below. A file of exactly 65536 bytes
    // fills the buffer once, and the next read returns 0 and ends the loop.
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f);
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) return Fail{FailureKind::Check, systemMessage("read", filePath, err)};
  return content;
}

LoadedFile<Home> readHomeCSV(const std::string& filePath) {
  // Column 8 is the style of a home; for an activity the same column is its category.
  return readCatalogueFile<Home>(filePath, [](Home& h, const std::string& v) { h.Style = v; });
}

LoadedFile<Activity> readActivityCSV(const std::string& filePath) {
  return readCatalogueFile<Activity>(filePath, [](Activity& a, const std::string& v) { a.Category = v; });
}

std::vector<Home> loadHomeCSV(const std::string& filePath) { return endOnFailure(readHomeCSV(filePath)); }

std::vector<Activity> loadActivityCSV(const std::string& filePath) {
  return endOnFailure(readActivityCSV(filePath));
}

}  // namespace bm
