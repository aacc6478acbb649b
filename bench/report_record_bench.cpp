// The run report's cost per record: one histogram increment, one whole exchange note (classification
// included), and the probe's calls when no report is on.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "report/recording/log_histogram.h"
#include "report/recording/operations.h"
#include "report/recording/recorder.h"
#include "util/visit_trail.h"

namespace {

using namespace bm;

// Started by the first benchmark that needs it; the ones before run with the report off.
void startRecorder() { static report::Recorder& r = report::Recorder::start({}); (void)r; }

void BM_HistogramRecord(benchmark::State& state) {
  static report::LatencyHistogram h;
  std::int64_t ns = 250'000;
  for (auto _ : state) {
    h.record(ns);
    ns = ns * 1103515245 % 2'000'000'000 + 10'000;
  }
}
BENCHMARK(BM_HistogramRecord)->Threads(1)->Threads(2)->Threads(8);

void BM_Classify(benchmark::State& state) {
  for (auto _ : state) {
    auto op = report::operationOf("GET", "/api/v1/user/42/reservation_activity", false);
    benchmark::DoNotOptimize(op);
  }
}
BENCHMARK(BM_Classify);

// The probe's calls of one exchange with no report: what every run pays.
void BM_ProbeOff(benchmark::State& state) {
  for (auto _ : state) {
    probe::exchangeBegun("GET", "/api/v1/home/17/calendar");
    probe::firstByte();
    probe::answered(200);
    probe::lastByte(1234);
    probe::decoded(1234);
    probe::exchangeEnded(std::nullopt);
  }
}
BENCHMARK(BM_ProbeOff);

void BM_RecordExchange(benchmark::State& state) {
  startRecorder();
  probe::ExchangeNote note;
  std::snprintf(note.method, sizeof note.method, "GET");
  std::snprintf(note.path, sizeof note.path, "/api/v1/user/42/reservation_activity");
  note.status = 200;
  note.bytesRaw = note.bytesDecoded = 2000;
  std::int64_t i = 0;
  const std::int64_t start = probe::detail::nowNs();
  for (auto _ : state) {
    note.startNs = start + i * 1000;
    note.firstByteNs = note.startNs + 200'000 + (i % 97) * 1000;
    note.lastByteNs = note.firstByteNs + 50'000;
    report::Recorder::recordExchange(note, std::nullopt);
    ++i;
  }
}
BENCHMARK(BM_RecordExchange)->Threads(1)->Threads(2)->Threads(8);

// The probe's calls of one exchange with the report on, the note going to the recorder.
void BM_ProbeOn(benchmark::State& state) {
  startRecorder();
  for (auto _ : state) {
    probe::exchangeBegun("GET", "/api/v1/home/17/calendar?x=1");
    probe::firstByte();
    probe::answered(200);
    probe::lastByte(1234);
    probe::decoded(1234);
    probe::exchangeEnded(std::nullopt);
  }
}
BENCHMARK(BM_ProbeOn);

// What a passing visit's trail costs per exchange when exhibits are on: the request and answer noted, the
// head of a search-sized body copied, the step ended; the visit begun and ended every nine exchanges.
void BM_TrailExchange(benchmark::State& state) {
  trail::enable(true);
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string headers = "Content-Type: application/json; charset=utf-8\nContent-Length: 40000\n";
  int n = 0;
  trail::visitBegun();
  for (auto _ : state) {
    if (++n == 9) {
      trail::visitEnded();
      trail::visitBegun();
      n = 0;
    }
    trail::Step* s = trail::stepBegun();
    s->method = "GET";
    s->url.append("http://127.0.0.1:8080/api/v1/homes?end_date=2027-01-08&number_of_people=7&start_date=2027-01-07");
    s->requestHeaders.append("User-Agent: Mozilla/5.0 (X11; Linux x86_64) Agent/1.0\n");
    s->status = 200;
    s->responseHeaders.append(headers);
    trail::bodyRead(*s, body);
    trail::stepEnded({});
  }
  trail::visitEnded();
  trail::enable(false);
}
BENCHMARK(BM_TrailExchange)->Arg(74)->Arg(40'000);

}  // namespace

BENCHMARK_MAIN();
