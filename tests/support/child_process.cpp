/*
 * Forks a child whose standard output is a pipe, runs the body there and hands the parent the exit
 * status and the text.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// Defined with the test servers, when a test has them.
extern "C" void bmSettleTestServers() __attribute__((weak));

namespace bm::testing {

ChildOutcome runInChild(const std::function<void()>& body) {
  if (bmSettleTestServers) bmSettleTestServers();
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    std::_Exit(0);
  }
  ::close(fds[1]);
  ChildOutcome outcome;
  char buf[4096];
  // Drained before waitpid(), since a child filling the pipe would otherwise block forever; the
  // loop ends when the last write end closes.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) outcome.out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  return outcome;
}

}  // namespace bm::testing
