/*
 * Formats and writes the lines of two independent logs, each with its own state and mutex. Console
 * lines pass through formatConsoleLine for their prefix, time and source position; result lines go
 * out as given. Both end in writeAll, which uses the descriptor directly with no buffer in
 * between. configureConsoleLog and openResultLog change the state under the same mutexes that the
 * writers take.
 */
#include "log/logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace bm {
namespace {

struct ConsoleLog {
  std::mutex mu;
  std::string prefix = "[**benchid**] ";
  int fd = 1;
};

struct ResultLog {
  std::mutex mu;
  int fileFd = -1;
};

// Process-wide, both: every layer writes console lines, and a fatal end anywhere writes the result line.
ConsoleLog& console() {
  // A function-local static is built on first use, even when several threads arrive together, so
  // logging works during static initialisation too.
  static ConsoleLog log;
  return log;
}

ResultLog& results() {
  static ResultLog log;
  return log;
}

// Writes every byte or reports failure; retries short writes and interrupts.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write took only n bytes; the next pass sends the remainder.
    data.remove_prefix(size_t(n));
  }
  return true;
}

std::string_view baseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string formatConsoleLine(std::string_view prefix, std::string_view message, std::string_view file,
                              unsigned line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out;
  out.reserve(prefix.size() + message.size() + 64);
  out.append(prefix).append(stamp).append(baseName(file)).append(":").append(std::to_string(line)).append(": ");
  out.append(message);
  // back() is valid even for an empty message, since the stamp and separators are already in out.
  // A message that brings its own newline gets no second one.
  if (out.back() != '\n') out.push_back('\n');
  return out;
}

void configureConsoleLog(std::string prefix, int fd) {
  auto& log = console();
  std::lock_guard lock(log.mu);
  log.prefix = std::move(prefix);
  log.fd = fd;
}

void consoleLog(std::string_view message, std::source_location where) {
  auto& log = console();
  std::lock_guard lock(log.mu);
  // Formatted under the lock because it reads log.prefix, which configureConsoleLog may replace;
  // this also takes the time stamps in the order the lines are written.
  writeAll(log.fd, formatConsoleLine(log.prefix, message, where.file_name(), where.line()));
}

void consoleFatal(std::string_view message, std::source_location where) {
  consoleLog(message, where);
  // _Exit runs no atexit handlers or static destructors, so other threads do not see the logs
  // destroyed under them.
  std::_Exit(1);
}

void openResultLog(const std::string& path) {
  auto& log = results();
  std::lock_guard lock(log.mu);
  // On failure this is -1, and resultLog then writes to standard output alone. O_APPEND puts each
  // write at the file's current end.
  log.fileFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

void resultLog(std::string_view line) {
  auto& log = results();
  std::lock_guard lock(log.mu);
  std::string out(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  // Like a fan-out writer: a failed write to standard output skips the file for this line.
  if (!writeAll(1, out)) return;
  if (log.fileFd >= 0) writeAll(log.fileFd, out);
}

}  // namespace bm
