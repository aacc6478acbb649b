#pragma once
// The pool of idle keep-alive connections, shared by every agent of a transport.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/connection.h"

namespace bm::http {

class ConnectionPool {
 public:
  static constexpr std::size_t kMaxIdlePerHost = 10000;

  // The most recently returned idle connection to `key` ("host:port") that still looks alive, or nullptr.
  std::unique_ptr<Connection> take(const std::string& key);
  // Keeps the connection for later exchanges; drops it when the host already has its fill of idle ones.
  void give(const std::string& key, std::unique_ptr<Connection> conn);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;
};

}  // namespace bm::http
