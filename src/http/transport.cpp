#include "http/transport.h"

#include <sys/socket.h>

namespace bm::http {

void Transport::opened(int fd) {
  std::lock_guard lock(openMu_);
  open_.insert(fd);
  // Opened while the run was ending: shut like the rest, so that no wait on it outlasts the run.
  if (isShutDown()) ::shutdown(fd, SHUT_RDWR);
}

void Transport::closing(int fd) {
  std::lock_guard lock(openMu_);
  open_.erase(fd);
}

void Transport::shutDown() {
  shutDown_.store(true, std::memory_order_release);
  std::lock_guard lock(openMu_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace bm::http
