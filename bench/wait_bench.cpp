// What one wait for a socket costs: two parties pass a byte back and forth over a socket pair, as a visit and
// its target pass requests and answers. As two blocking threads every pass is a wake-up and a context switch;
// as two fibers on one loop it is an epoll re-arm, a look and a switch of stacks. The same passes as C++20
// coroutines and as stackful coroutines on the networking library's own loop set the fibers beside the other
// ways a visit could wait. Each item is one pass each way.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "fiber/loop.h"

namespace {

struct SocketPair {
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
  ~SocketPair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// Sends `rounds` bytes to `fd` and awaits each one's echo, or echoes them; `wait` waits for readability.
template <class Wait>
void pass(int fd, long rounds, bool first, Wait wait) {
  char byte = 'x';
  for (long i = 0; i < rounds; ++i) {
    if (first && ::send(fd, &byte, 1, MSG_DONTWAIT) != 1) return;
    for (;;) {
      const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
      if (n == 1) break;
      if (n == 0 || !wait(fd)) return;
    }
    if (!first && ::send(fd, &byte, 1, MSG_DONTWAIT) != 1) return;
  }
}

void BM_PassThreads(benchmark::State& state) {
  for (auto _ : state) {
    SocketPair p;
    const long rounds = 10000;
    auto block = [](int fd) {
      char b;
      return ::recv(fd, &b, 1, MSG_PEEK) == 1;  // blocks until a byte is there
    };
    std::thread echo([&] { pass(p.fd[1], rounds, false, block); });
    pass(p.fd[0], rounds, true, block);
    echo.join();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PassThreads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PassFibers(benchmark::State& state) {
  for (auto _ : state) {
    SocketPair p;
    const long rounds = 10000;
    bm::fiber::Loop loop;
    bm::fiber::Registration registration[2];
    auto waitOn = [&](int side) {
      return [&, side](int fd) {
        return bm::fiber::waitFd(fd, EPOLLIN, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                 registration[side]) == bm::fiber::Ready::Yes;
      };
    };
    loop.post([&] { pass(p.fd[1], rounds, false, waitOn(1)); });
    loop.post([&] { pass(p.fd[0], rounds, true, waitOn(0)); });
    loop.stop();
    loop.run();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PassFibers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

namespace asio = boost::asio;
using Local = asio::local::stream_protocol::socket;
constexpr long kRounds = 10000;

asio::awaitable<void> passAwaiting(Local& s, bool first) {
  char byte = 'x';
  for (long i = 0; i < kRounds; ++i) {
    if (first) co_await asio::async_write(s, asio::buffer(&byte, 1), asio::use_awaitable);
    co_await asio::async_read(s, asio::buffer(&byte, 1), asio::use_awaitable);
    if (!first) co_await asio::async_write(s, asio::buffer(&byte, 1), asio::use_awaitable);
  }
}

void BM_PassAsioCoroutines(benchmark::State& state) {
  for (auto _ : state) {
    asio::io_context io(1);
    Local a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::co_spawn(io, passAwaiting(b, false), asio::detached);
    asio::co_spawn(io, passAwaiting(a, true), asio::detached);
    io.run();
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_PassAsioCoroutines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void passYielding(Local& s, bool first, asio::yield_context yield) {
  char byte = 'x';
  for (long i = 0; i < kRounds; ++i) {
    if (first) asio::async_write(s, asio::buffer(&byte, 1), yield);
    asio::async_read(s, asio::buffer(&byte, 1), yield);
    if (!first) asio::async_write(s, asio::buffer(&byte, 1), yield);
  }
}

void BM_PassAsioStackful(benchmark::State& state) {
  for (auto _ : state) {
    asio::io_context io(1);
    Local a(io), b(io);
    asio::local::connect_pair(a, b);
    asio::spawn(io, [&](asio::yield_context y) { passYielding(b, false, y); }, asio::detached);
    asio::spawn(io, [&](asio::yield_context y) { passYielding(a, true, y); }, asio::detached);
    io.run();
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_PassAsioStackful)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
