#pragma once
// Small steps that several scenarios share.
#include <string>

#include "http/agent.h"
#include "scenario/scenario_result.h"
#include "util/result.h"

namespace bm {

// `err` holds a failure.
inline ScenarioResult failed(ScenarioResult& result, Failure err) {
  result.setFalse(std::move(err).fail());
  return result;
}

// Fetches Photo1 .. Photo5 in order; the first failure ends the fetching.
template <class Record, class Fetch>
Failure fetchPhotos(http::HttpAgent& agent, const Record& r, Fetch fetch) {
  for (const auto* photo : {&r.Photo1, &r.Photo2, &r.Photo3, &r.Photo4, &r.Photo5})
    if (auto err = fetch(agent, *photo)) return err;
  return std::nullopt;
}

}  // namespace bm
