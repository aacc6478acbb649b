#include "http/connection_pool.h"

namespace bm::http {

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

}  // namespace bm::http
