/*
 * Checks the way from the text of a catalogue file to lists of homes and activities and to the
 * maps keyed by name. The read functions return rows or a failure with a kind and a text, so the
 * first tests look at both directly. The load functions return just the rows and end the process
 * when loading fails, which is why their failures are checked in a child process. Each test writes
 * its files into a temporary directory that is removed when the test ends.
 */
#include "data/catalogue.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "failure/catalogue.h"

namespace bm {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing_data::catalogueLine;
using testing_data::TempDir;

// One record carries the awkward cases together: a comma, doubled quotes and a line break inside
// quoted fields, a negative price, a rate without decimals, a 17th column beyond the 16 needed,
// and a CRLF end.
TEST(Catalogue, LoadsEveryColumn) {
  TempDir dir;
  const std::string line =
      "ignored-id,\"宿, その1\",\"住所 \"\"A\"\"\",東京都,3,\"説明\n二行目\",catch,attr,和室,-15000,"
      "/1.jpg,/2.jpg,/3.jpg,/4.jpg,/5.jpg,4,extra-owner\r\n";
  auto loaded = readHomeCSV(dir.write("home1.csv", line));
  ASSERT_FALSE(loaded.failure) << loaded.failure->text;
  ASSERT_EQ(loaded.rows.size(), 1u);
  Home want;
  want.Name = "宿, その1";
  want.Address = "住所 \"A\"";
  want.Location = "東京都";
  want.MaxPeopleNum = 3;
  want.Description = "説明\n二行目";
  want.CatchPhrase = "catch";
  want.Attribute = "attr";
  want.Style = "和室";
  want.Price = -15000;
  want.Photo1 = "/1.jpg";
  want.Photo2 = "/2.jpg";
  want.Photo3 = "/3.jpg";
  want.Photo4 = "/4.jpg";
  want.Photo5 = "/5.jpg";
  want.Rate = 4.0;  // "4" in the rate column
  EXPECT_EQ(loaded.rows[0], want);  // ID and OwnerID stay empty whatever the file holds

  // The line starts with "id-act", which must not end up in ID. The ninth field, 洋室, is the Style
  // of a home but the Category of an activity.
  auto activities = readActivityCSV(dir.write("activity1.csv", catalogueLine("act")));
  ASSERT_FALSE(activities.failure);
  ASSERT_EQ(activities.rows.size(), 1u);
  EXPECT_EQ(activities.rows[0].Category, "洋室");
  EXPECT_EQ(activities.rows[0].ID, "");
}

// No record can have the wrong width here, so the result is no rows and no failure.
TEST(Catalogue, EmptyFileIsAnEmptyList) {
  TempDir dir;
  auto loaded = readHomeCSV(dir.write("home1.csv", ""));
  EXPECT_FALSE(loaded.failure);
  EXPECT_TRUE(loaded.rows.empty());
}

TEST(Catalogue, FailuresByKind) {
  TempDir dir;
  const std::string ok = catalogueLine("ok");
  // Cast failures put the fixed message of their kind and a colon before the text of the number
  // conversion.
  const std::string cast = std::string(errorLog(FailureKind::Cast)) + ":";
  const struct {
    const char* name;
    std::string content;
    LoadFailureKind kind;
    std::string text;  // the file's path is put in front where the text names it
    // True for the Reader and Unusable cases, whose texts name file and line; a Cast text names
    // just the field.
    bool pathFirst;
  } cases[] = {
      {"header row", "id,name,address,location,max_people_num,d,c,a,style,price,p1,p2,p3,p4,p5,rate\n" + ok,
       LoadFailureKind::Cast, cast + "string2integer: parsing \"max_people_num\": invalid syntax", false},
      {"blank before a people count", catalogueLine("a", " 3"), LoadFailureKind::Cast,
       cast + "string2integer: parsing \" 3\": invalid syntax", false},
      {"decimal people count", catalogueLine("a", "3.0"), LoadFailureKind::Cast,
       cast + "string2integer: parsing \"3.0\": invalid syntax", false},
      {"bad price", ok + catalogueLine("a", "3", "1万"), LoadFailureKind::Cast,
       cast + "string2integer: parsing \"1万\": invalid syntax", false},
      {"bad rate", catalogueLine("a", "3", "100", "4.5.1"), LoadFailureKind::Cast,
       cast + "string2float64: parsing \"4.5.1\": invalid syntax", false},
      {"rate out of range", catalogueLine("a", "3", "100", "1e999"), LoadFailureKind::Cast,
       cast + "string2float64: parsing \"1e999\": value out of range", false},
      {"people count checked before the rate", catalogueLine("a", "x", "100", "y"), LoadFailureKind::Cast,
       cast + "string2integer: parsing \"x\": invalid syntax", false},
      {"stray quote", ok + "a,b\"c" + ok.substr(3), LoadFailureKind::Reader,
       ": line 2: quote character inside an unquoted field", true},
      {"ragged record", ok + "\n" + "a,b,c\n", LoadFailureKind::Reader,
       ": line 3: 3 fields, but the first record has 16", true},
      {"too narrow for the loader", "a,b,c\n", LoadFailureKind::Reader,
       ": line 1: 3 fields, a catalogue record needs 16", true},
      {"reader error wins over an earlier cast failure", catalogueLine("a", "x") + "a,b\n", LoadFailureKind::Reader,
       ": line 2: 2 fields, but the first record has 16", true},
      {"no party size can be drawn", ok + catalogueLine("無人", "0"), LoadFailureKind::Unusable,
       ": line 2: \"無人\" has MaxPeopleNum 0, at least 1 is needed", true},
  };
  for (const auto& c : cases) {
    // The name is the same for each case; opening the file for writing truncates it, so nothing of
    // the previous case remains.
    const std::string path = dir.write("home.csv", c.content);
    auto loaded = readHomeCSV(path);
    ASSERT_TRUE(loaded.failure) << c.name;
    EXPECT_EQ(loaded.failure->kind, c.kind) << c.name;
    const std::string want = c.pathFirst ? (c.kind == LoadFailureKind::Reader ? "read " : "") + path + c.text : c.text;
    EXPECT_EQ(loaded.failure->text, want) << c.name;
    // Good records are given up as well: in the "bad price" case the first line is fine and still
    // not returned.
    EXPECT_TRUE(loaded.rows.empty()) << c.name;
  }
}

TEST(Catalogue, OpenFailureNamesThePath) {
  TempDir dir;
  auto missing = readHomeCSV(dir.path() + "/home9.csv");
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->kind, LoadFailureKind::Open);
  EXPECT_EQ(missing.failure->text, "open " + dir.path() + "/home9.csv: no such file or directory");

  // A directory gets the same kind as a missing file, but the text begins with "read": on Linux it
  // can be opened for reading, and it is the read that fails.
  auto directory = readHomeCSV(dir.path());
  ASSERT_TRUE(directory.failure);
  EXPECT_EQ(directory.failure->kind, LoadFailureKind::Open);
  EXPECT_EQ(directory.failure->text, "read " + dir.path() + ": is a directory");
}

TEST(Catalogue, LaterNamesReplaceEarlierOnesInTheMapsOnly) {
  TempDir dir;
  auto homes = loadHomeCSV(dir.write("h.csv", catalogueLine("X", "2") + catalogueLine("Y") + catalogueLine("X", "5")));
  ASSERT_EQ(homes.size(), 3u);
  Catalogue cat;
  cat.registerHomeNameHomeMap(homes);
  // Three rows but two names. The second X replaces the first, so its people count is 5 and not 2.
  EXPECT_EQ(cat.homeNameHomeMap.size(), 2u);
  EXPECT_EQ(cat.homeNameHomeMap.at("X").MaxPeopleNum, 5);

  // Registering again also replaces entries from an earlier call: Y goes from the default 4 to 9.
  auto added = loadHomeCSV(dir.write("h2.csv", catalogueLine("Y", "9")));
  cat.registerHomeNameHomeMap(added);
  EXPECT_EQ(cat.homeNameHomeMap.at("Y").MaxPeopleNum, 9);

  auto activities = loadActivityCSV(dir.write("a.csv", catalogueLine("A", "1") + catalogueLine("A", "7")));
  cat.registerActivityNameActivityMap(activities);
  EXPECT_EQ(activities.size(), 2u);
  EXPECT_EQ(cat.activityNameActivityMap.at("A").MaxPeopleNum, 7);
}

// The loaders end the process; run them in a child whose standard output is the death test's stderr.
void loadInChild(const std::string& path) {
  ::dup2(2, 1);
  (void)loadHomeCSV(path);
  // Reached only if the load returned, so exit code 0 stands for a successful load and 1 for a
  // failure reported by the loader.
  std::_Exit(0);
}

// The failures share exit code 1 and differ in their output: a malformed file prints no result
// with "pass", while a missing file, a bad number and an unusable people count each print one with
// "pass" set to false.
TEST(CatalogueDeathTest, EachFailureEndsTheProcessItsOwnWay) {
  TempDir dir;
  const std::string missing = dir.path() + "/home1.csv";
  EXPECT_EXIT(loadInChild(missing), testing::ExitedWithCode(1),
              AllOf(HasSubstr("\"pass\":false"), HasSubstr("open " + missing + ": no such file or directory")));

  const std::string ragged = dir.write("ragged.csv", catalogueLine("a") + "a,b\n");
  EXPECT_EXIT(loadInChild(ragged), testing::ExitedWithCode(1),
              AllOf(HasSubstr("read " + ragged + ": line 2: 2 fields"), Not(HasSubstr("\"pass\""))));

  // The fifth field, "max", is read as the people count. Its quotes are expected with a backslash
  // because the text stands inside a JSON string.
  const std::string header = dir.write("header.csv", "i,n,a,l,max,d,c,a,s,p,1,2,3,4,5,r\n");
  EXPECT_EXIT(loadInChild(header), testing::ExitedWithCode(1),
              AllOf(HasSubstr("\"pass\":false"), HasSubstr("CastError"), HasSubstr("parsing \\\"max\\\"")));

  // -1 is a valid integer, so the conversion accepts it and the record is refused for being below
  // 1.
  const std::string empty = dir.write("nobody.csv", catalogueLine("a", "-1"));
  EXPECT_EXIT(loadInChild(empty), testing::ExitedWithCode(1),
              AllOf(HasSubstr("\"pass\":false"), HasSubstr("has MaxPeopleNum -1")));

  const std::string fine = dir.write("fine.csv", catalogueLine("a"));
  EXPECT_EXIT(loadInChild(fine), testing::ExitedWithCode(0), testing::_);
}

}  // namespace
}  // namespace bm
