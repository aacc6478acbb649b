#pragma once
// report.html while the run goes: a thread of its own takes a snapshot of the document every period, draws the
// page with its banner and replaces the file (a temporary file, then a rename, so a reader never sees half a
// page). Nothing here runs on a visit's path, and a failure to write is only remembered: the final write says
// what went wrong, once.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/json/object.hpp>

namespace bm::report {

// Writes `content` to `path` through a temporary file beside it and a rename. Empty when done; otherwise why
// not.
std::string replaceFile(const std::filesystem::path& path, const std::string& content);

class LivePage {
 public:
  using Snapshot = std::function<boost::json::object()>;

  // Writes the first page at once, then every `period` until stopped. `total`: the load's planned length, for
  // the remaining time; `wait`: how long the run waits after the load before it scores.
  LivePage(std::filesystem::path page, Snapshot snapshot, std::chrono::milliseconds total,
           std::chrono::milliseconds period = std::chrono::seconds(2),
           std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  ~LivePage();
  LivePage(const LivePage&) = delete;
  LivePage& operator=(const LivePage&) = delete;

  // Ends the writing and waits for a page being written; the file then holds a whole live page (or none).
  // Any thread may call it, more than once.
  void stop();
  // The load has ended (at its deadline, or early when the run failed): from now on the banner counts down
  // the wait before the score. A page saying so is written at once.
  void loadEnded();

 private:
  void loop();
  void writeOnce();

  const std::filesystem::path page_;
  const Snapshot snapshot_;
  const std::chrono::milliseconds total_;
  const std::chrono::milliseconds period_;
  const std::chrono::milliseconds wait_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;  // guards stop_, ended_ and loadEnd_
  std::condition_variable wake_;
  bool stop_ = false;
  bool ended_ = false;  // the load has ended at loadEnd_; a page saying so is due
  std::optional<std::chrono::steady_clock::time_point> loadEnd_;
  std::mutex joining_;  // one thread joins, the others wait for it
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace bm::report
