#pragma once
// What every agent of a process shares, in one object that main makes and hands down: the pool of idle
// keep-alive connections, the budget of body bytes in flight, the tallies of bytes and requests, and the
// list of open connections, so that the end of a run can wake a visit still waiting for an answer.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "http/body.h"
#include "http/connection_pool.h"
#include "http/proxy.h"

namespace bm::http {

class Transport {
 public:
  explicit Transport(ProxySettings proxy = {}) : proxy_(std::move(proxy)) {}
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  ConnectionPool& pool() { return pool_; }
  const ProxySettings& proxy() const { return proxy_; }
  BodyBudget& bodyBudget() { return budget_; }
  const BodyBudget& bodyBudget() const { return budget_; }

  // Every byte taken off a socket, header blocks included, and every request that left whole (a resent one
  // counts again): figures for the measuring scripts. Relaxed: read once at the end, never used to order.
  void received(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }
  void sent() { sent_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t bytesReceived() const { return received_.load(std::memory_order_relaxed); }
  std::uint64_t requestsSent() const { return sent_.load(std::memory_order_relaxed); }

  // Connections register while their socket is open.
  void opened(int fd);
  void closing(int fd);
  // Ends every exchange under way (a read waiting for an answer returns at once) and refuses new ones.
  void shutDown();
  bool isShutDown() const { return shutDown_.load(std::memory_order_acquire); }

 private:
  const ProxySettings proxy_;
  BodyBudget budget_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<bool> shutDown_{false};
  std::mutex openMu_;  // the set of open sockets; a socket is shut only while it is in the set
  std::unordered_set<int> open_;
  ConnectionPool pool_;  // last: its idle connections deregister above as it is destroyed
};

}  // namespace bm::http
