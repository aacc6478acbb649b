// bench-compare's command line, its inputs and what it writes.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compare/compare_html.h"
#include "compare/report_builder.h"
#include "compare/command.h"
#include "compare/write_comparison.h"

namespace bm::compare {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::ReportBuilder;

// Gives each test a folder of its own and runs the command in-process, with its output and errors
// caught in two streams.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("bench-compare-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so whatever an aborted run left under this name goes
    // first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the folders in the name too, so "a1/report.json" makes a run folder. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before the command
  // reads it.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string report(const std::string& name, const json::object& doc) { return write(name, json::serialize(doc)); }

  int run(std::vector<std::string> args) {
    // Emptied before each run, so a case in a loop sees only its own messages.
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }

  // 200 equal answers of one operation: two such reports differ only by the milliseconds asked
  // for.
  static json::object plain(double ms = 10) {
    std::vector<double> v(200, ms);
    return ReportBuilder().op("GET /a", "search", v).build();
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(CommandTest, BadInputGetsOneLineAndStatusTwoAndNothingIsWritten) {
  const std::string good = report("good.json", plain());
  const std::string other = report("other.json", ReportBuilder().op("GET /b", "home", {1, 2, 3}).build());
  fs::create_directories(dir_ / "empty");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"a missing file", {good, (dir_ / "nope.json").string()}, "nope.json: no such file or folder"},
      {"a folder without report.json", {(dir_ / "empty").string(), good}, "no report.json in this folder"},
      {"not JSON", {good, write("broken.json", "{\"schema\": 2,")}, "not a report document"},
      {"JSON but no report", {good, write("list.json", "[1, 2]")}, "not a report document"},
      {"a development run", {good, report("dev.json", ReportBuilder().mode("development").build())},
       "the report of a development run; only load runs compare"},
      {"a schema from the future",
       {good, write("future.json", R"({"schema": 4, "settings": {"mode": "load"}})")},
       "a report of schema 4; this reader knows schemas 1 to 3"},
      {"no operation in common", {good, other}, "BASE and NEW have no operation in common"},
      {"one report", {good}, "two reports are needed"},
      {"three reports without --", {good, good, good}, "put \"--\" between"},
      {"nothing after --", {good, "--"}, "no NEW report after \"--\""},
      {"an unknown option", {good, good, "--fast"}, "unknown option --fast"},
      {"--out without a folder", {good, good, "--out"}, "--out needs a folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Every case names an output folder, so that a command that wrongly went on to write would be
    // caught below. After "--" it also shows that an option does not count as a NEW report.
    args.insert(args.end(), {"--out", (dir_ / "out").string()});
    // This case needs "--out" as the last argument. Cutting back to the original length drops the
    // pair just added.
    if (std::string(c.what) == "--out without a folder") args.resize(c.args.size());
    EXPECT_EQ(run(args), 2) << c.what;
    const std::string err = err_.str();
    // rfind from position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(err.rfind("bench-compare: ", 0), 0u) << c.what << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    // One newline means one line: no usage text or second message follows.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_TRUE(out_.str().empty()) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.what;
  }
}

TEST_F(CommandTest, WritesBothFilesWholeFromFilesFoldersAndRepeats) {
  const std::string a1 = report("a1/report.json", plain(10)), a2 = report("a2.json", plain(10.2));
  // The path is not kept, because this report is passed by its folder, as a1 is.
  report("b1/report.json", plain(20));
  const std::string b2 = report("b2.json", plain(20.4));
  // Neither level exists yet, so the command has to create both.
  const fs::path out = dir_ / "made" / "here";
  // Mixes a folder and a file on each side of "--", and gives the output folder in the "--out="
  // form, where other tests use two arguments.
  ASSERT_EQ(run({(dir_ / "a1").string(), a2, "--", (dir_ / "b1").string(), b2, "--out=" + out.string()}), 0)
      << err_.str();
  const std::string said = out_.str();
  EXPECT_EQ(said.rfind("NEW is slower on 1 operation", 0), 0u) << said;
  EXPECT_NE(said.find("compare: " + (out / "compare.html").string()), std::string::npos) << said;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"compare.html", "compare.json"})) << "no temporary file left";
  std::ifstream in(out / "compare.json");
  std::stringstream text;
  text << in.rdbuf();
  const json::object doc = json::parse(text.str()).as_object();
  EXPECT_EQ(doc.at("base").at("runs").as_array().size(), 2u);
  EXPECT_EQ(doc.at("operations").at(0).at("verdict"), "slower");
}

TEST_F(CommandTest, AFolderOfRunFoldersIsASideOfRepeatsAndFailOnSlowerSetsTheStatus) {
  // The runs sit at 10.1, 10.2 and 10.3 ms before and at 20.1, 20.2 and 20.3 ms after, so the
  // change is far larger than the spread within a side. Neither outer folder has a report.json
  // itself; its three subfolders become the side's runs, and two paths need no "--".
  for (int i = 1; i <= 3; ++i) {
    report("before/" + std::to_string(i) + "/report.json", plain(10 + 0.1 * i));
    report("after/" + std::to_string(i) + "/report.json", plain(20 + 0.1 * i));
  }
  const std::string before = (dir_ / "before").string(), after = (dir_ / "after").string();
  const std::string out = "--out=" + (dir_ / "out").string();
  const struct {
    const char* what;
    // Status 1 is kept for a slower result that was asked to fail, apart from the 2 for input the
    // command cannot use. The last case swaps the sides, so the same reports count as faster and
    // the status stays 0.
    std::vector<std::string> args;
    int status;
  } cases[] = {{"slower, asked to fail", {before, after, out, "--fail-on", "slower"}, 1},
               {"slower, not asked", {before, after, out}, 0},
               {"faster, asked to fail on slower", {after, before, out, "--fail-on=slower"}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.what << ": " << err_.str();
    EXPECT_TRUE(fs::exists(dir_ / "out" / "compare.html")) << c.what << ": both files are written first";
    std::ifstream in(dir_ / "out" / "compare.json");
    std::stringstream text;
    text << in.rdbuf();
    const json::object doc = json::parse(text.str()).as_object();
    EXPECT_EQ(doc.at("base").at("runs").as_array().size(), 3u) << c.what;
  }
  // A value other than "slower" is refused as bad usage, although both sides are readable.
  EXPECT_EQ(run({before, after, "--fail-on", "faster"}), 2);
  EXPECT_NE(err_.str().find("--fail-on takes \"slower\""), std::string::npos) << err_.str();
}

TEST_F(CommandTest, APageThatCannotBeRenamedTakesItsDocumentAlong) {
  // compare.html is a folder with something in it: the page cannot take its place, so no new compare.json
  // may stay beside whatever is there.
  fs::create_directories(dir_ / "out" / "compare.html" / "keep");
  // Both reports are good and comparable, so the status of 2 can only come from the writing.
  const std::string a = report("a.json", plain(10)), b = report("b.json", plain(20));
  EXPECT_EQ(run({a, b, "--out", (dir_ / "out").string()}), 2);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "compare.json"));
  std::size_t left = 0;
  // The comparison adds 1 for each entry that is not the blocking folder, which also catches
  // temporary files under names the test does not know.
  for (const auto& e : fs::directory_iterator(dir_ / "out")) left += e.path().filename() != "compare.html";
  EXPECT_EQ(left, 0u) << "no temporary file left";
}

TEST(CompareHtml, EveryTextFromTheDocumentsStaysText) {
  // Markup, quotes, an ampersand and two control characters in one operation name, which the page
  // has to show without obeying any of it.
  const std::string hostile = "GET /<script>alert(1)</script>\x1b[31m\x01\"'&";
  auto side = [&](double ms) {
    return ReportBuilder()
        .op(hostile, "<b>group</b>", std::vector<double>(300, ms))
        .failure("<img src=x onerror=alert(2)>\x07", 3)
        .build();
  };
  const fs::path dir = fs::temp_directory_path() / ("bench-compare-html-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.json") << json::serialize(side(10));
  std::ofstream(dir / "b.json") << json::serialize(side(20));
  Result<CompareSummary> done =
      bm::compare::writeComparison({(dir / "a.json").string()}, {(dir / "b.json").string()}, dir);
  ASSERT_TRUE(done.ok()) << done.failure();
  std::ifstream in(done->html);
  std::stringstream page;
  page << in.rdbuf();
  const std::string html = page.str();
  // The page is already in memory, so the folder can go before the checks, and a failing one
  // leaves nothing behind.
  fs::remove_all(dir);
  // Holds for the whole page, so the page may have no script of its own either.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>group"), std::string::npos);
  // Markup characters become entities, and a control character becomes its visible picture at
  // U+2400 plus its code: 0x1B turns into U+241B and 0x01 into U+2401. The rest of the escape
  // sequence, "[31m", stays as plain text.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;\u241b[31m\u2401&quot;&#39;&amp;"), std::string::npos);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_EQ(html.find('\x07'), std::string::npos);
  // The page's own policy lets the browser load nothing and apply only inline styles, a second
  // barrier should some text get past the escaping.
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  // The console gets no control character either.
  for (const std::string& line : done->lines)
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
}

}  // namespace
}  // namespace bm::compare
