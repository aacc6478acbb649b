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

  // Writes the first page at once, then every `period` until stopped. `total`: the run's planned length, for
  // the remaining time.
  LivePage(std::filesystem::path page, Snapshot snapshot, std::chrono::milliseconds total,
           std::chrono::milliseconds period = std::chrono::seconds(2));
  ~LivePage();
  LivePage(const LivePage&) = delete;
  LivePage& operator=(const LivePage&) = delete;

  // Ends the writing and waits for a page being written; the file then holds a whole live page (or none).
  // Any thread may call it, more than once.
  void stop();
  int pagesWritten() const;

 private:
  void loop();
  bool writeOnce();

  const std::filesystem::path page_;
  const Snapshot snapshot_;
  const std::chrono::milliseconds total_;
  const std::chrono::milliseconds period_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;  // guards stop_ and written_
  std::condition_variable wake_;
  bool stop_ = false;
  int written_ = 0;
  std::mutex joining_;  // one thread joins, the others wait for it
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace bm::report
