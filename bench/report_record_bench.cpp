// The run report's cost per record: one histogram increment, one whole exchange through a visit's handle
// (with a recorder and without), and a kept step when exhibits are on.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "report/recording/log_histogram.h"
#include "report/recording/operations.h"
#include "report/recording/recorder.h"
#include "trace/visit.h"

namespace {

using namespace bm;

report::Recorder& recorder() {
  static report::Recorder r({}, false);
  return r;
}

void BM_HistogramRecord(benchmark::State& state) {
  static report::LatencyHistogram h;
  std::int64_t ns = 250'000;
  for (auto _ : state) {
    h.record(ns);
    ns = ns * 1103515245 % 2'000'000'000 + 10'000;
  }
}
BENCHMARK(BM_HistogramRecord)->Threads(1)->Threads(2)->Threads(8);

// What an exchange whose caller named no operation costs to classify.
void BM_ClassifyByPath(benchmark::State& state) {
  for (auto _ : state) {
    auto op = report::operationOfPath("GET", "/api/v1/user/42/reservation_activity");
    benchmark::DoNotOptimize(op);
  }
}
BENCHMARK(BM_ClassifyByPath);

// One exchange's calls on a visit that records nothing: what every run pays without a report.
void BM_VisitOff(benchmark::State& state) {
  trace::Visit visit;
  for (auto _ : state) {
    visit.exchangeBegun(trace::Operation::HomeCalendar, "GET", "/api/v1/home/17/calendar");
    visit.firstByte();
    visit.answered(200);
    visit.lastByte(1234);
    visit.decoded(1234);
    visit.exchangeEnded(std::nullopt);
  }
}
BENCHMARK(BM_VisitOff);

// The same with the report on: the exchange goes to the recorder.
void BM_VisitOn(benchmark::State& state) {
  report::VisitRecord visit(&recorder(), 2, report::VisitRecord::kNoScenario);
  for (auto _ : state) {
    visit.exchangeBegun(trace::Operation::HomeCalendar, "GET", "/api/v1/home/17/calendar");
    visit.firstByte();
    visit.answered(200);
    visit.lastByte(1234);
    visit.decoded(1234);
    visit.exchangeEnded(std::nullopt);
  }
}
BENCHMARK(BM_VisitOn)->Threads(1)->Threads(2)->Threads(8);

// What a passing visit's trail costs per exchange when exhibits are on: the request and answer noted, the
// head of a search-sized body copied, the step ended; a new visit every nine exchanges.
void BM_TrailExchange(benchmark::State& state) {
  static report::Recorder withExhibits({}, true);
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string headers = "Content-Type: application/json; charset=utf-8\nContent-Length: 40000\n";
  auto visit = std::make_unique<report::VisitRecord>(&withExhibits, -1, report::VisitRecord::kNoScenario);
  int n = 0;
  for (auto _ : state) {
    if (++n == 9) {
      visit = std::make_unique<report::VisitRecord>(&withExhibits, -1, report::VisitRecord::kNoScenario);
      n = 0;
    }
    trace::Step* s = visit->stepBegun();
    s->method = "GET";
    s->url.append("http://127.0.0.1:8080/api/v1/homes?end_date=2027-01-08&number_of_people=7&start_date=2027-01-07");
    s->requestHeaders.append("User-Agent: Mozilla/5.0 (X11; Linux x86_64) Agent/1.0\n");
    visit->exchangeBegun(trace::Operation::SearchHomes, "GET", "/api/v1/homes");
    s->status = 200;
    s->responseHeaders.append(headers);
    trace::Visit::bodyRead(*s, body);
    visit->exchangeEnded(std::nullopt);
  }
}
BENCHMARK(BM_TrailExchange)->Arg(74)->Arg(40'000);

}  // namespace

BENCHMARK_MAIN();
