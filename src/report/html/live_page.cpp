#include "report/html/live_page.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "report/html/html_report.h"

namespace bm::report {

namespace fs = std::filesystem;

std::string replaceFile(const fs::path& path, const std::string& content) {
  // The process id keeps two writers of one folder from sharing a temporary file.
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return "cannot write " + path.string();
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return "cannot write " + path.string();
  }
  return {};
}

LivePage::LivePage(fs::path page, Snapshot snapshot, std::chrono::milliseconds total,
                   std::chrono::milliseconds period, std::chrono::milliseconds wait)
    : page_(std::move(page)),
      snapshot_(std::move(snapshot)),
      total_(total),
      period_(period),
      wait_(wait),
      start_(std::chrono::steady_clock::now()),
      thread_([this] { loop(); }) {}

LivePage::~LivePage() { stop(); }

void LivePage::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  std::lock_guard lock(joining_);
  if (thread_.joinable()) thread_.join();
}

void LivePage::loadEnded() {
  {
    std::lock_guard lock(mutex_);
    if (loadEnd_) return;
    loadEnd_ = std::chrono::steady_clock::now();
    ended_ = true;
  }
  wake_.notify_all();
}

void LivePage::loop() {
  // Named so that `top -H` and a profiler tell its share from the visits'.
  ::pthread_setname_np(::pthread_self(), "report-page");
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The end of the load is shown at once rather than at the next period.
      if (wake_.wait_until(lock, next, [this] { return stop_ || ended_; })) {
        if (stop_) return;
        next = std::chrono::steady_clock::now();
      }
      ended_ = false;
    }
    writeOnce();
    // A slow write is not made up for: the next page comes a whole period after this one.
    next = std::max(next + period_, std::chrono::steady_clock::now());
  }
}

void LivePage::writeOnce() {
  // No exception leaves this thread: a page that cannot be drawn or written waits for the next period.
  try {
    const boost::json::object doc = snapshot_();
    using Seconds = std::chrono::duration<double>;
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> loadEnd;
    {
      std::lock_guard lock(mutex_);
      loadEnd = loadEnd_;
    }
    LiveStatus live;
    live.elapsed_s = Seconds(now - start_).count();
    live.remaining_s = loadEnd ? 0 : std::max(Seconds(total_).count() - live.elapsed_s, 0.0);
    live.refresh_s = int(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(period_).count()));
    live.wait_s = Seconds(wait_).count();
    if (loadEnd) live.score_in_s = std::max(Seconds(*loadEnd + wait_ - now).count(), 0.0);
    // A page that cannot be written is not told here: the final write says so.
    replaceFile(page_, renderHtmlReport(doc, &live));
  } catch (...) {
  }
}

}  // namespace bm::report
