// live_report_driver FOLDER SECONDS: for the browser test, a run's report without a run. Answers arrive in a
// recorder while report.html is rewritten live every 2 s, until FOLDER/stop appears (the test has seen
// enough) or SECONDS have passed; then report.json and the final report.html are written, as a run's end
// writes them.
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "live_feed.h"
#include "report/html/html_report.h"
#include "report/html/live_page.h"
#include "report/recording/recorder.h"

int main(int argc, char** argv) {
  using namespace bm::report;
  if (argc != 3) {
    std::cerr << "usage: live_report_driver FOLDER SECONDS\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  const std::chrono::seconds length(std::stoi(argv[2]));
  std::filesystem::create_directories(folder);
  Recorder recorder({}, false);
  auto snapshot = [&recorder](Recorder::Detail detail) {
    boost::json::object doc;
    doc["schema"] = 3;
    doc["settings"] = boost::json::object{{"mode", "load"}, {"bench_id", "live"}};
    recorder.fill(doc, {}, detail);
    return doc;
  };
  const auto start = std::chrono::steady_clock::now();
  // The first page already shows answers: the test may look at it the moment it appears.
  int level = 0;
  recorder.levelBegun(level, 8);
  test::feedAnswers(recorder, 20, 10.0, level);
  {
    LivePage live(folder / "report.html", [&] { return snapshot(Recorder::Detail::Page); }, length,
                  std::chrono::seconds(2), std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() - start < length && !std::filesystem::exists(folder / "stop")) {
      const int now = int((std::chrono::steady_clock::now() - start) / std::chrono::seconds(3));
      if (now != level) recorder.levelBegun(level = now, 8 * (now + 1));
      test::feedAnswers(recorder, 20, 10.0 + 5 * level, level);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const boost::json::object doc = snapshot(Recorder::Detail::Whole);
  for (auto [name, content] : {std::pair{"report.json", boost::json::serialize(doc) + "\n"},
                               std::pair{"report.html", renderHtmlReport(doc)}})
    if (std::string why = replaceFile(folder / name, content); !why.empty()) {
      std::cerr << why << "\n";
      return 1;
    }
  return 0;
}
