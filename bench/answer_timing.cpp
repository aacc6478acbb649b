// Are answer times honest when the client is busy? Visitors ask a target that answers every GET a fixed delay
// after reading it and keeps its own time per answer; each visitor decodes a reservation listing after every
// answer, as a visit does, so a loop busy with one visitor's decoding could see another's answer late. The
// agent's times (last byte − start, as the run report records them) are set beside the target's own (request
// read → answer written), request by request.
//   answer_timing [seconds=10] [loops=0] [visitors=53] [listing_kb=300] [delay_ms=10] [warmup_s=1] [client_rt=0]
// loops=0: a blocking thread per visitor; loops=N: the visitors run as fibers on N loop threads.
// client_rt=1 runs the client's threads real-time too (below the target), so that no other process can delay
// them: what lateness remains is the client's own doing.
// Prints a comment line and one line of key=value figures in milliseconds:
//   measured_*  the agent's times; target_*: the target's own for the same requests; diff_*: their difference
//   excess_*    per request, measured − own (what the client and the network added)
//   reach_*     per request, from the exchange's start to the target's read of the request
//   late_*      per request, from the answer's last byte written to its arrival as recorded
//   runq_ms_per_request  the time the client's threads were ready to run but waited for a core, per request
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "delay_target.h"
#include "util/clock.h"
#include "fiber/loop.h"
#include "http/agent.h"
#include "http/transport.h"
#include "models/json_decode.h"
#include "models/json_encode.h"
#include "trace/visit.h"
#include "util/allocator.h"

namespace {

using bm::bench::TargetAnswer;

// A visit's requests before its agent is replaced, as a run's visits make a few each.
constexpr int kRequestsPerAgent = 10;

// Each ended exchange of one visitor, with the number its request carried.
struct NotedVisit final : bm::trace::Visit, bm::trace::Sink {
  struct Noted {
    std::uint32_t seq;
    std::int64_t startNs, lastByteNs;
    bool failed;
  };
  NotedVisit() : bm::trace::Visit(this, nullptr) { noted.reserve(4096); }
  using bm::trace::Visit::exchangeEnded;  // the visitor ends its exchanges; the sink's overload takes the note
  void exchangeEnded(bm::trace::Visit&, const bm::trace::ExchangeNote& note,
                     std::optional<bm::FailureKind> failure) override {
    noted.push_back({seq, note.startNs, note.lastByteNs, failure.has_value()});
  }
  std::uint32_t seq = 0;  // of the request under way
  std::vector<Noted> noted;
};

// A user's reservation listing of about `bytes`, written by the encoder as a target would.
std::string listingOfAbout(std::size_t bytes) {
  bm::HomeReservations list;
  std::string body = "[]";
  while (body.size() < bytes) {
    for (int i = 0; i < 25; ++i) {
      const std::string id = std::to_string(1000 + list.Reservations.size());
      bm::HomeReservation r;
      r.ReserveID = id;
      r.StartDate = "2021-10-01";
      r.EndDate = "2021-10-03";
      r.NumberOfPeople = 2;
      bm::Home& h = r.ReserveHome;
      h.ID = id;
      h.Name = "東京都の静かな宿 " + id + "号館";
      h.Address = "東京都港区海岸一丁目" + id + "番地";
      h.Location = "東京都";
      h.MaxPeopleNum = 4;
      h.Description = "海と山に囲まれた落ち着いた宿です。朝食付き。\n2階が客室です。";
      h.CatchPhrase = "心からくつろげる特別な時間を";
      h.Attribute = "温泉・駐車場・Wi-Fi";
      h.Style = "和室";
      h.Price = 12000;
      for (bm::Text* photo : {&h.Photo1, &h.Photo2, &h.Photo3, &h.Photo4, &h.Photo5})
        *photo = "/api/v1/home/" + id + "/image/" + std::to_string(photo - &h.Photo1 + 1);
      h.Rate = 4.5;
      h.OwnerID = "7";
      list.Reservations.push_back(std::move(r));
    }
    body = bm::encodeJson(list).value();
  }
  return body;
}

// The listing as an answer arrives: shared, with room after it for the decoder's read-ahead.
std::shared_ptr<const std::string> answerBody(const std::string& text) {
  auto body = std::make_shared<std::string>();
  body->reserve(text.size() + 64);
  body->assign(text);
  return body;
}

bool decodeOnce(const std::shared_ptr<const std::string>& body) {
  bm::HomeReservations out;
  return !bm::decodeJson(body, out).has_value() && !out.Reservations.empty();
}

double msOf(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Nearest rank.
double percentileMs(std::vector<std::int64_t>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return msOf(v[std::clamp<std::size_t>(rank, 1, v.size()) - 1]);
}

// Below the target's priority, so that the target still answers on time.
constexpr int kClientFifoPriority = 5;

bool runRealTime() {
  sched_param p{};
  p.sched_priority = kClientFifoPriority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

// How long the calling thread has been ready to run but waiting for a core, since it started.
std::int64_t runQueueWaitNs() {
  std::ifstream in("/proc/thread-self/schedstat");
  std::int64_t running = 0, waiting = 0;
  in >> running >> waiting;
  return waiting;
}

struct Usage {
  double cpu;
  long switches;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw + u.ru_nivcsw};
}

// One visitor until `stop`: a GET at a time, the listing decoded after each answer.
void visit(bm::http::Transport& transport, const std::string& base, int number, const std::string& listing,
           NotedVisit& noted, const std::atomic<bool>& stop) {
  const auto body = listing.empty() ? nullptr : answerBody(listing);
  const std::string prefix = "/a/" + std::to_string(number) + "/";
  while (!stop.load(std::memory_order_relaxed)) {
    auto agent = bm::http::HttpAgent::create(transport, base);
    if (!agent) return;
    agent.value()->setTimeLimit(std::chrono::seconds(30));
    agent.value()->setVisit(&noted);
    for (int i = 0; i < kRequestsPerAgent && !stop.load(std::memory_order_relaxed); ++i) {
      auto req = agent.value()->buildRequest("GET", prefix + std::to_string(noted.seq));
      if (!req) return;
      {
        auto resp = agent.value()->sendRequest(req.value());
        bm::Failure outcome;
        if (!resp) {
          outcome = resp.fail();
        } else if (auto got = resp->readBody(); !got) {
          outcome = got.fail();
        } else if (resp->status() != 200) {
          outcome = bm::Fail{bm::FailureKind::Status, "status " + std::to_string(resp->status())};
        }
        noted.exchangeEnded(outcome);
      }  // the connection goes back to the pool
      ++noted.seq;
      // What a visit does with an answer before it asks again.
      if (body) decodeOnce(body);
    }
    agent.value()->setVisit(nullptr);
  }
}

// Each exchange that started in [fromNs, endNs] beside the target's answer to it.
struct Matched {
  std::vector<std::int64_t> measured, own, excess, reach, late;
  long failed = 0, unmatched = 0;
};

Matched match(const std::vector<NotedVisit>& visits, const std::vector<TargetAnswer>& answers, std::int64_t fromNs,
              std::int64_t endNs) {
  // The target's answers by visitor and request number.
  std::vector<std::vector<const TargetAnswer*>> answered(visits.size());
  for (const TargetAnswer& a : answers) {
    if (a.visitor >= answered.size() || a.writtenNs == 0) continue;
    auto& mine = answered[a.visitor];
    if (mine.size() <= a.seq) mine.resize(a.seq + 1, nullptr);
    mine[a.seq] = &a;
  }
  Matched m;
  for (std::size_t v = 0; v < visits.size(); ++v) {
    for (const NotedVisit::Noted& n : visits[v].noted) {
      if (n.startNs < fromNs || n.startNs > endNs) continue;
      if (n.failed) {
        ++m.failed;
        continue;
      }
      const TargetAnswer* a = n.seq < answered[v].size() ? answered[v][n.seq] : nullptr;
      if (!a) {
        ++m.unmatched;
        continue;
      }
      m.measured.push_back(n.lastByteNs - n.startNs);
      m.own.push_back(a->writtenNs - a->readNs);
      m.excess.push_back(m.measured.back() - m.own.back());
      m.reach.push_back(a->readNs - n.startNs);
      m.late.push_back(n.lastByteNs - a->writtenNs);
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  bm::tuneAllocator();  // as the benchmarker does
  auto arg = [&](int i, double otherwise) { return argc > i ? std::atof(argv[i]) : otherwise; };
  const double seconds = arg(1, 10);
  const int loopCount = static_cast<int>(arg(2, 0));
  const int visitors = static_cast<int>(arg(3, 53));
  const double listingKb = arg(4, 300);
  const double delayMs = arg(5, 10);
  const double warmup = arg(6, 1);
  const bool clientRealTime = arg(7, 0) != 0;
  if (seconds <= warmup || visitors < 1 || loopCount < 0 || delayMs < 0 || listingKb < 0) {
    std::fprintf(stderr,
                 "usage: %s [seconds>warmup] [loops] [visitors] [listing_kb] [delay_ms] [warmup_s] [client_rt]\n",
                 argv[0]);
    return 2;
  }

  const std::string listing = listingKb > 0 ? listingOfAbout(static_cast<std::size_t>(listingKb * 1024)) : "";
  double workMs = 0;
  if (!listing.empty()) {
    const auto body = answerBody(listing);
    std::vector<std::int64_t> took;
    for (int i = 0; i < 21; ++i) {
      const std::int64_t t0 = bm::nowNs();
      if (!decodeOnce(body)) {
        std::fprintf(stderr, "%s: the listing does not decode\n", argv[0]);
        return 1;
      }
      took.push_back(bm::nowNs() - t0);
    }
    workMs = percentileMs(took, 0.5);
  }

  // The target outlives the run by a margin and then stops by itself, even if this process hangs.
  auto started = bm::bench::DelayTarget::start(std::chrono::nanoseconds(static_cast<std::int64_t>(delayMs * 1e6)),
                                               std::chrono::seconds(static_cast<long>(seconds) + 60));
  if (!started) {
    std::fprintf(stderr, "%s: %s\n", argv[0], started.failure().c_str());
    return 1;
  }
  bm::bench::DelayTarget& target = *started.value();
  const std::string base = "http://127.0.0.1:" + std::to_string(target.port());

  std::vector<NotedVisit> visits(static_cast<std::size_t>(visitors));
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> runQueueNs{0};
  std::atomic<bool> realTimeRefused{false};
  // Each client thread, as it ends, adds its wait for a core.
  auto clientThread = [&](auto body) {
    return [&, body] {
      if (clientRealTime && !runRealTime()) realTimeRefused = true;
      body();
      runQueueNs += runQueueWaitNs();
    };
  };
  const Usage before = usage();
  const std::int64_t startNs = bm::nowNs();
  bm::http::Transport transport;
  std::vector<std::thread> pool;
  std::vector<std::unique_ptr<bm::fiber::Loop>> loops;
  for (int l = 0; l < loopCount; ++l) loops.push_back(std::make_unique<bm::fiber::Loop>());
  for (int v = 0; v < visitors; ++v) {
    auto visitor = [&, v] { visit(transport, base, v, listing, visits[static_cast<std::size_t>(v)], stop); };
    if (loops.empty()) pool.emplace_back(clientThread(visitor));
    else loops[static_cast<std::size_t>(v) % loops.size()]->post(visitor);
  }
  for (auto& loop : loops) pool.emplace_back(clientThread([l = loop.get()] { l->run(); }));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const std::int64_t endNs = bm::nowNs();
  for (auto& loop : loops) loop->stop();
  for (auto& t : pool) t.join();
  const Usage after = usage();
  target.stop();

  const std::int64_t fromNs = startNs + static_cast<std::int64_t>(warmup * 1e9);
  Matched m = match(visits, target.answers(), fromNs, endNs);
  const double requests = static_cast<double>(m.measured.size());

  const double window = static_cast<double>(endNs - fromNs) / 1e9;
  const double elapsed = static_cast<double>(endNs - startNs) / 1e9;
  const double clientCpu = after.cpu - before.cpu - target.cpuSeconds();
  // Whole-run counts are set against the requests of the whole run, estimated from those timed.
  const double runRequests = requests * elapsed / window;
  const double m50 = percentileMs(m.measured, 0.5), m99 = percentileMs(m.measured, 0.99);
  const double t50 = percentileMs(m.own, 0.5), t99 = percentileMs(m.own, 0.99);
  std::printf("# %s, %d visitors, answers %.1f ms after the request; a %.0f KB listing decoded after each answer "
              "(%.3f ms); target thread %s; client threads %s\n",
              loopCount ? ("fibers on " + std::to_string(loopCount) + " loops").c_str() : "a blocking thread each",
              visitors, delayMs, static_cast<double>(listing.size()) / 1024, workMs, target.scheduling().c_str(),
              !clientRealTime ? "normal" : realTimeRefused ? "normal (SCHED_FIFO refused)"
                                                       : ("SCHED_FIFO " + std::to_string(kClientFifoPriority)).c_str());
  std::printf("shape=%s loops=%d requests=%zu rps=%.0f failed=%ld unmatched=%ld work_ms=%.3f client_cores=%.2f "
              "csw_per_request=%.2f measured_p50=%.3f measured_p99=%.3f target_p50=%.3f target_p99=%.3f "
              "diff_p50=%.3f diff_p99=%.3f excess_p50=%.3f excess_p99=%.3f reach_p50=%.3f reach_p99=%.3f "
              "late_p50=%.3f late_p99=%.3f "
              "late_max=%.3f runq_ms_per_request=%.3f\n",
              loopCount ? "fibers" : "threads", loopCount, m.measured.size(), requests / window, m.failed,
              m.unmatched, workMs, clientCpu / elapsed,
              runRequests ? static_cast<double>(after.switches - before.switches) / runRequests : 0.0, m50, m99, t50,
              t99, m50 - t50, m99 - t99, percentileMs(m.excess, 0.5), percentileMs(m.excess, 0.99),
              percentileMs(m.reach, 0.5), percentileMs(m.reach, 0.99), percentileMs(m.late, 0.5),
              percentileMs(m.late, 0.99), percentileMs(m.late, 1.0),
              runRequests ? msOf(runQueueNs.load()) / runRequests : 0.0);
  return m.failed || m.measured.empty() ? 1 : 0;
}
