#pragma once
// Answers fed straight into a recorder, as the agent would hand them over: for tests of the pages drawn while
// a run goes.
#include <cstdint>
#include <optional>

#include "report/recording/recorder.h"
#include "util/clock.h"

namespace bm::report::test {

// `n` answered searches of `ms` each, ending now, in load level `level` with `pool` parallel visits.
inline void feedAnswers(Recorder& recorder, int n, double ms = 12.0, int level = 0) {
  VisitRecord visit(&recorder, level, VisitRecord::kNoScenario);
  for (int i = 0; i < n; ++i) {
    trace::ExchangeNote note;
    note.operation = trace::Operation::SearchHomes;
    note.status = 200;
    note.lastByteNs = nowNs();
    note.startNs = note.lastByteNs - std::int64_t(ms * 1e6);
    note.firstByteNs = note.startNs + 1000;
    note.bytesRaw = note.bytesDecoded = 100;
    recorder.exchangeEnded(visit, note, std::nullopt);
  }
}

}  // namespace bm::report::test
