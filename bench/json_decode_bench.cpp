// Decoding a realistic home search answer (200 homes, ~100 KB, mostly Japanese text) into the records, and a
// user's reservation list, which announces no count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <new>
#include <simdjson.h>
#include <string>

#include "models/json_decode.h"
#include "models/json_encode.h"
#include "models/utf8_repair.h"

// Heap allocations, counted for the allocations-per-record figure.
static std::atomic<long> gAllocations{0};

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// GCC takes the replaced pair for a mismatch once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::string repeatText(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Built through the encoder so that the body is exactly what a target sends.
bm::HomeList homeList(int homes) {
  const char* prefectures[] = {"東京都", "神奈川県", "北海道", "京都府", "沖縄県"};
  const char* styles[] = {"和室", "洋室", "コテージ", "ログハウス"};
  bm::HomeList list;
  list.Count = homes;
  for (int i = 0; i < homes; ++i) {
    bm::Home h;
    const std::string id = std::to_string(1000 + i);
    h.ID = id;
    h.Name = std::string(prefectures[i % 5]) + "の静かな宿 " + id + "号館";
    h.Address = std::string(prefectures[i % 5]) + "港区海岸一丁目" + std::to_string(i % 30 + 1) + "番地";
    h.Location = prefectures[i % 5];
    h.MaxPeopleNum = 2 + i % 6;
    // Real answers escape a few texts (a line break, a quote); the decoder must find those among the rest.
    h.Description = repeatText("海と山に囲まれた落ち着いた宿です。", 1) + "朝食付き。" + (i % 8 ? "" : "\n2階が客室です。");
    h.CatchPhrase = "心からくつろげる特別な時間を";
    h.Attribute = "温泉・駐車場・Wi-Fi";
    h.Style = styles[i % 4];
    h.Price = 8000 + 250 * i;
    for (bm::Text* photo : {&h.Photo1, &h.Photo2, &h.Photo3, &h.Photo4, &h.Photo5})
      *photo = "/api/v1/home/" + id + "/image/" + std::to_string(photo - &h.Photo1 + 1);
    h.Rate = 3.0 + (i % 20) / 10.0;
    h.OwnerID = std::to_string(i % 50 + 1);
    list.Homes.push_back(std::move(h));
  }
  return list;
}

std::string homeListBody(int homes) { return bm::encodeJson(homeList(homes)).value(); }

std::string homeReservationsBody(int reservations) {
  bm::HomeReservations list;
  for (bm::Home& home : homeList(reservations).Homes) {
    bm::HomeReservation r;
    r.ReserveID = std::to_string(5000 + list.Reservations.size());
    r.StartDate = "2021-10-01";
    r.EndDate = "2021-10-03";
    r.NumberOfPeople = 2;
    r.ReserveHome = std::move(home);
    list.Reservations.push_back(std::move(r));
  }
  return bm::encodeJson(list).value();
}

// The body arrives as the agent hands it over: shared, so that a decoded list can keep it, and with room
// after it, so that the quick path reads it in place. `Full` measures the full decoder alone.
template <class Record, bool Full = false>
void decodeLoop(benchmark::State& state, const std::string& text, std::size_t records) {
  auto received = std::make_shared<std::string>();
  received->reserve(text.size() + 64);
  received->assign(text);
  const std::shared_ptr<const std::string> body = received;
  const long allocationsBefore = gAllocations.load();
  for (auto _ : state) {
    Record out;
    auto failure = Full ? bm::decodeJsonFully(body, out) : bm::decodeJson(body, out);
    if (failure) state.SkipWithError(failure->c_str());
    benchmark::DoNotOptimize(out);
  }
  const double allocations = static_cast<double>(gAllocations.load() - allocationsBefore);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body->size()));
  state.counters["body_bytes"] = static_cast<double>(body->size());
  state.counters["allocs_per_record"] =
      allocations / static_cast<double>(state.iterations()) / static_cast<double>(records);
}

void BM_DecodeHomeList(benchmark::State& state) {
  decodeLoop<bm::HomeList>(state, homeListBody(200), 200);
}
BENCHMARK(BM_DecodeHomeList);

void BM_DecodeHomeListFull(benchmark::State& state) {
  decodeLoop<bm::HomeList, true>(state, homeListBody(200), 200);
}
BENCHMARK(BM_DecodeHomeListFull);

// Records counted: each reservation and the home inside it.
void BM_DecodeHomeReservations(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  decodeLoop<bm::HomeReservations>(state, homeReservationsBody(n), 2 * n);
}
// A user's listing over a whole run reaches thousands.
BENCHMARK(BM_DecodeHomeReservations)->Arg(50)->Arg(3000);

void BM_DecodeHomeReservationsFull(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  decodeLoop<bm::HomeReservations, true>(state, homeReservationsBody(n), 2 * n);
}
BENCHMARK(BM_DecodeHomeReservationsFull)->Arg(50)->Arg(3000);

// The parser's own pace on the same bodies: simdjson's DOM parse alone, building its tape and nothing else.
// Beside BM_DecodeHomeList and BM_DecodeHomeReservations/3000 in the same run, the ratio of the two
// throughputs says how near decoding into records comes to the parser.
void domParseLoop(benchmark::State& state, const std::string& text) {
  std::string received;
  received.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  received.assign(text);
  simdjson::dom::parser parser;
  if (parser.allocate(received.size())) state.SkipWithError("no room for the parser");
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(received.data(), received.size(), false).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(received.size()));
  state.counters["body_bytes"] = static_cast<double>(received.size());
}

void BM_DomParseHomeList(benchmark::State& state) { domParseLoop(state, homeListBody(200)); }
BENCHMARK(BM_DomParseHomeList);

void BM_DomParseHomeReservations(benchmark::State& state) {
  domParseLoop(state, homeReservationsBody(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DomParseHomeReservations)->Arg(50)->Arg(3000);

// The UTF-8 check that every decoded body passes first.
void BM_Utf8Check(benchmark::State& state) {
  const std::string body = homeListBody(200);
  for (auto _ : state) benchmark::DoNotOptimize(bm::validUtf8Length(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Utf8Check);

// For comparison: building Boost's document alone, before any conversion into records.
void BM_BoostDocumentOnly(benchmark::State& state) {
  const std::string body = homeListBody(200);
  for (auto _ : state) {
    boost::json::value doc = boost::json::parse(body);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_BoostDocumentOnly);

}  // namespace

BENCHMARK_MAIN();
