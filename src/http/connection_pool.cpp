#include "http/connection_pool.h"

#include <malloc.h>

namespace bm::http {

namespace {

// Bodies of ~100 KB are allocated and freed by every thread all the time. With glibc's defaults each free
// at the top of a thread's heap gives the pages back and the next body faults them in again, which costs
// more than the exchange itself; keeping a little slack per heap removes that churn.
// A few heaps are enough for 53 threads whose work is mostly waiting; each heap keeps its slack, so their
// number bounds the memory the slack costs.
void keepAllocatorSlack() {
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

}  // namespace

ConnectionPool& ConnectionPool::shared() {
  // Never destroyed: agents may still hand connections back while the process exits.
  static ConnectionPool* pool = [] {
    keepAllocatorSlack();
    return new ConnectionPool;
  }();
  return *pool;
}

std::unique_ptr<Connection> ConnectionPool::take(const std::string& key) {
  for (;;) {
    std::unique_ptr<Connection> conn;
    {
      std::lock_guard lock(mu_);
      auto it = idle_.find(key);
      if (it == idle_.end() || it->second.empty()) return nullptr;
      conn = std::move(it->second.back());
      it->second.pop_back();
    }
    // Checked outside the lock; a connection the server closed while idle is dropped here.
    if (conn->usableAfterIdle()) return conn;
  }
}

void ConnectionPool::give(const std::string& key, std::unique_ptr<Connection> conn) {
  if (!conn || !conn->resetForReuse()) return;
  std::lock_guard lock(mu_);
  auto& list = idle_[key];
  if (list.size() < kMaxIdlePerHost) list.push_back(std::move(conn));
}

std::size_t ConnectionPool::idleCount(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = idle_.find(key);
  return it == idle_.end() ? 0 : it->second.size();
}

}  // namespace bm::http
