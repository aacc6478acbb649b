#pragma once
// Exhibits: the first visits that failed with each failure text, kept whole (every exchange, the check that
// failed, a curl line per request) so that the target's developers can see and replay what happened. Kept
// for at most kTexts texts, kPerText visits each, within kByteBudget; the rest is counted.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "data/work_item.h"
#include "util/result.h"
#include "trace/visit.h"

namespace bm::report {

// What the recorder knows of the visit beside its trail.
struct VisitFacts {
  std::string_view scenario;  // switch name
  int level = -1;             // -1: outside the load run
  std::int64_t startNs = 0;   // steady clock
  std::int64_t endNs = 0;
  std::int64_t runStartNs = 0;
  const Data* item = nullptr;
};

inline constexpr std::size_t kExhibitBodyBytes = trace::kShownBodyBytes;

// The exhibit of one visit as the report holds it; `bytes` gets an estimate of the memory it takes.
boost::json::object buildExhibit(const VisitFacts& facts, const trace::Trail& trail, const Fail& failure,
                                 std::size_t& bytes);

class Exhibits {
 public:
  static constexpr std::size_t kPerText = 3;
  static constexpr std::size_t kTexts = 200;
  static constexpr std::size_t kByteBudget = 12u << 20;

  // Keeps the visit when its text still wants an exhibit; the exhibit is built outside the lock.
  void offer(const VisitFacts& facts, const trace::Trail& trail, const Fail& failure);
  // Puts each text's exhibits under its row of report["failures"] and the summary at report["exhibits"].
  void fill(boost::json::object& report) const;

 private:
  struct Kept {
    std::vector<boost::json::object> exhibits;
    std::size_t building = 0;  // slots taken by visits still being built
  };
  mutable std::mutex mu_;
  std::map<std::string, Kept, std::less<>> byText_;
  std::size_t bytes_ = 0;
  std::size_t leftOut_ = 0;
  std::size_t kept_ = 0;
};

}  // namespace bm::report
