// BENCH_REPORT from outside: the files a run leaves, their agreement with the result record, the console
// line before the result, and a folder that cannot be written. Each run is a child process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "http/transport.h"
#include "run/catalogue_fixture.h"
#include "run/watched_run.h"
#include "scenario/scripted_target.h"
#include "support/child_process.h"

namespace bm {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs whole benchmarks in child processes and judges them from the parent by exit status,
// captured output and the files left on disk. Most tests hand a ReportFolder's path to
// runWithReport, which starts a scripted target in the child, then read report.json back and pass
// it to expectAgreement. The folder object has to exist before the child runs, since its
// constructor deletes whatever lies at the path. That path depends only on the process id, so
// tests in one process share it, while test processes running side by side do not.
struct ReportFolder {
  fs::path dir = fs::temp_directory_path() / ("bm_report_" + std::to_string(::getpid()));
  ReportFolder() { fs::remove_all(dir); }
  ~ReportFolder() { fs::remove_all(dir); }
  // A missing, empty or malformed report.json comes back as an empty object, so tests assert that
  // a key is there before using at(), which throws on an absent one.
  json::object read() const {
    std::ifstream in(dir / "report.json");
    std::stringstream text;
    text << in.rdbuf();
    json::error_code ec;
    json::value v = json::parse(text.str(), ec);
    return !ec && v.is_object() ? v.as_object() : json::object();
  }
};

// A file that cannot be opened gives an empty string. The watcher relies on that while it polls
// for a page that does not exist yet.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `liveCopy`: where the child keeps the first page it sees in the folder that still reloads itself, taken
// while the run goes. The watcher starts in the child: a parent with threads must not fork.
testing::ChildOutcome runWithReport(const std::string& folder, Switches switches, test::Faults faults = {},
                                    const fs::path& liveCopy = {}) {
  test::CatalogueFolder data;
  return testing::runInChild([&] {
    // Lets the watcher stop when no reloading page ever turns up; without it the join below would
    // wait forever.
    std::atomic<bool> ended{false};
    std::thread watcher;
    if (!liveCopy.empty())
      watcher = std::thread([&] {
        while (!ended) {
          if (std::string page = contentOf(fs::path(folder) / "report.html");
              page.find("http-equiv=\"refresh\"") != std::string::npos) {
            // The temporary stream closes at the end of this statement, so the copy is complete on
            // disk before the thread returns and is joined.
            std::ofstream(liveCopy, std::ios::binary) << page;
            return;
          }
          std::this_thread::sleep_for(20ms);
        }
      });
    test::ScriptedTarget target(faults);
    const std::string port = target.baseURL().substr(target.baseURL().rfind(':') + 1);
    Extras extras;
    extras.reportFolder = folder;
    http::Transport transport;
    runWatched(Env{"t", "127.0.0.1", port, data.path()}, extras, switches, transport, LoadRunTimings{3s, 2s, 10ms});
    // Has to come before the join, and after the run, so that the watcher looks for as long as
    // pages may be written.
    ended = true;
    if (watcher.joinable()) watcher.join();
  });
}

// The record agrees with the report: visits, failures and the failure texts.
void expectAgreement(const json::object& report) {
  const json::object& result = report.at("result").as_object();
  std::int64_t visits = 0, failed = 0;
  for (const auto& sc : report.at("scenarios").as_array()) {
    visits += sc.as_object().at("visits").to_number<std::int64_t>();
    failed += sc.as_object().at("failures").to_number<std::int64_t>();
  }
  // With 7 successes and 2 failures in the record, the scenario rows must add up to 9 visits and 2
  // failures.
  EXPECT_EQ(visits, result.at("success_count").to_number<std::int64_t>() +
                        result.at("failure_count").to_number<std::int64_t>());
  EXPECT_EQ(failed, result.at("failure_count").to_number<std::int64_t>());
  json::object texts;
  for (const auto& f : report.at("failures").as_array())
    texts[f.as_object().at("text").as_string()] = f.as_object().at("count");
  // Serialized objects keep their insertion order, so this compares the order of the texts as well
  // as their counts. A text standing in two rows would keep only the later count and differ from
  // the record.
  EXPECT_EQ(json::serialize(texts), json::serialize(result.at("errors_dict")));
}

TEST(RunReport, ALoadRunWritesBothFilesAndNamesTheHtmlBeforeTheResult) {
  ReportFolder folder;
  // Neither "new" nor "deeper" exists yet, so the run has to make the whole path.
  const std::string html = (folder.dir / "new" / "deeper" / "report.html").string();
  // The photo answers of 404 supply the failures checked below. The live copy goes outside the
  // report folder, where it does not disturb the count of files; its own folder exists by the time
  // a page is found, being a parent of the page's.
  auto outcome = runWithReport((folder.dir / "new" / "deeper").string(), Switches{.skipInit = true},
                               test::Faults{.photoStatus = 404}, folder.dir / "live.html");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.out;
  // While the run went, the page was there, whole, with its banner and refresh.
  const std::string live = contentOf(folder.dir / "live.html");
  ASSERT_FALSE(live.empty()) << "no live page while the run went";
  EXPECT_NE(live.find("id=\"live\""), std::string::npos);
  // "</html>" and the newline are 8 characters. The assertion above has to stop an empty page
  // first, because size() - 8 would wrap around and substr would throw.
  EXPECT_EQ(live.substr(live.size() - 8), "</html>\n");
  // Needed beside the next two checks: a missing page reads as empty and would pass both.
  EXPECT_TRUE(fs::exists(html));
  EXPECT_EQ(contentOf(html).find("http-equiv=\"refresh\""), std::string::npos) << "the final page reloads";
  EXPECT_EQ(contentOf(html).find("id=\"live\""), std::string::npos);
  // No temporary file is left beside the two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir / "new" / "deeper"), fs::directory_iterator{}), 2);
  // The second line may start with any prefix, but no other line may come between the two.
  EXPECT_TRUE(
      std::regex_search(outcome.out, std::regex(": run report: " + html + "\n[^\n]*: ---Benchmark Result---\n")))
      << outcome.out;
  // read() opens report.json directly under dir, so dir has to move to the nested folder first.
  folder.dir /= "new/deeper";
  const json::object report = folder.read();
  ASSERT_TRUE(report.contains("result")) << outcome.out;
  EXPECT_EQ(report.at("settings").as_object().at("mode").as_string(), "load");
  EXPECT_EQ(report.at("settings").as_object().at("bench_id").as_string(), "t") << "as the console lines carry it";
  EXPECT_EQ(report.at("schema").as_int64(), 3);
  // Keeps the agreement check from merely comparing zeros, and means there is a failure row to
  // look into below.
  EXPECT_GT(report.at("result").as_object().at("failure_count").to_number<std::int64_t>(), 0);
  expectAgreement(report);
  EXPECT_FALSE(report.at("levels").as_array().empty());
  EXPECT_FALSE(report.at("timeline").as_array().empty());
  // Photo failures are pinned on the photo operation.
  const auto& where = report.at("failures").as_array().at(0).as_object().at("where").as_array();
  EXPECT_EQ(where.at(0).as_object().at("operation").as_string(), "GET photo");
}

TEST(RunReport, AFatalEndStillWritesTheReportWithTheFatalText) {
  ReportFolder folder;
  auto outcome = runWithReport(folder.dir.string(), Switches{.devCompatibilityCheck = true},
                               test::Faults{.searchLacksItem = true});
  ASSERT_EQ(outcome.exitStatus, 1) << outcome.out;
  const json::object report = folder.read();
  ASSERT_TRUE(report.contains("result")) << outcome.out;
  EXPECT_EQ(report.at("result").as_object().at("pass"), false);
  EXPECT_EQ(report.at("settings").as_object().at("mode").as_string(), "compatibility");
  // The fatal text has to stand in errors_dict with the same count as in the failure rows, even
  // though the run was cut short.
  expectAgreement(report);
  EXPECT_EQ(report.at("failures").as_array().at(0).as_object().at("kind").as_string(), "fatal");
}

// A port where nothing listens: the reset fails with the catalogue's text, and the report keeps beside it
// what the transport said, with the address.
TEST(RunReport, AFatalEndKeepsWhatLayUnderItsText) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The zeroed address asked for port 0, which lets the system pick a free one. This call writes
  // the chosen port back in network byte order, hence ntohs.
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  ::close(probe);  // bound, never listening: refused

  ReportFolder folder;
  test::CatalogueFolder data;
  // Does not go through runWithReport, which would start a target that answers.
  auto outcome = testing::runInChild([&] {
    Extras extras;
    extras.reportFolder = folder.dir.string();
    http::Transport transport;
    runWatched(Env{"t", "127.0.0.1", port, data.path()}, extras, Switches{}, transport, LoadRunTimings{3s, 2s, 10ms});
  });
  ASSERT_EQ(outcome.exitStatus, 1) << outcome.out;
  EXPECT_EQ(outcome.out.find("Connection refused"), std::string::npos) << "the console keeps the text alone";
  const json::object report = folder.read();
  ASSERT_TRUE(report.contains("failures")) << outcome.out;
  const json::object& fatal = report.at("failures").as_array().at(0).as_object();
  EXPECT_EQ(fatal.at("kind").as_string(), "fatal");
  const std::string cause(fatal.at("cause").as_string());
  EXPECT_NE(cause.find("127.0.0.1:" + port), std::string::npos) << cause;
  EXPECT_NE(cause.find("Connection refused"), std::string::npos) << cause;
  // The cause belongs to the failure row alone; the result record does not carry it.
  EXPECT_EQ(report.at("result").as_object().count("cause"), 0u);
}

TEST(RunReport, BotVisitsHaveDurationsThoughTheRecordCountsThemNot) {
  ReportFolder folder;
  auto outcome = runWithReport(
      folder.dir.string(), Switches{.devScenarios = {ScenarioNum::SearchHomes, ScenarioNum::SearchActivities}});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.out;
  const json::object report = folder.read();
  // Bot visits must not upset the sums: the rows' visits still have to equal the record's
  // successes and failures.
  expectAgreement(report);
  const auto& scenarios = report.at("scenarios").as_array();
  // One row for each scenario named in the switches. An empty array would otherwise skip the loop
  // and check nothing.
  ASSERT_EQ(scenarios.size(), 2u) << json::serialize(scenarios);
  for (const auto& row : scenarios) {
    const json::object& sc = row.as_object();
    EXPECT_EQ(sc.at("bot_visits").to_number<std::int64_t>(), 1) << json::serialize(sc);
    const json::object& duration = sc.at("duration").as_object();
    EXPECT_EQ(duration.at("count").to_number<std::int64_t>(), 1) << json::serialize(sc);
    // A count of one could also come from an unmeasured zero; a positive maximum shows that time
    // was really taken.
    EXPECT_GT(duration.at("max").to_number<double>(), 0) << json::serialize(sc);
  }
}

TEST(RunReport, AFolderThatCannotBeWrittenGivesOneLineAndTheRunGoesOn) {
  ReportFolder folder;
  // Made here because opening a stream creates the file but not its folder.
  fs::create_directories(folder.dir);
  std::ofstream(folder.dir / "file") << "x";  // a folder cannot be made below a file
  auto outcome =
      runWithReport((folder.dir / "file" / "sub").string(), Switches{.devScenarios = {ScenarioNum::SearchHomes}});
  EXPECT_EQ(outcome.exitStatus, 0);
  std::size_t lines = 0;
  // Searching again from at + 1 moves past the match just counted, and npos ends the loop.
  for (std::size_t at = outcome.out.find("BENCH_REPORT: cannot write to "); at != std::string::npos;
       at = outcome.out.find("BENCH_REPORT: cannot write to ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << outcome.out;
  EXPECT_EQ(outcome.out.find("run report: "), std::string::npos);
  // The result still passes: an unwritable report folder does not count against the run.
  EXPECT_NE(outcome.out.find(R"({"pass":true,)"), std::string::npos) << outcome.out;
}

}  // namespace
}  // namespace bm
