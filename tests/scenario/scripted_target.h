#pragma once
// A fake target that answers the API the way a correct server would for one home and one activity, with
// switches that make it misbehave the way each validation must catch.
#include <atomic>
#include <mutex>
#include <vector>
#include <string>

#include "support/fake_target.h"

namespace bm::test {

struct Faults {
  bool searchLacksItem = false;     // searches never list the item
  bool reservationRefused = false;  // reservations answer result false
  bool listingLacksItem = false;    // reservations are never listed
  bool stillOffered = false;        // a reserved home stays in searches and calendars
  bool cancelKeeps = false;         // a cancellation answers true and keeps the reservation
  int photoStatus = 200;            // status of photo 3
  int searchStatus = 200;           // status of every search
};

class ScriptedTarget {
 public:
  explicit ScriptedTarget(Faults faults = {});
  std::string baseURL() const { return target_.baseURL(); }
  std::vector<FakeRequest> requests() const { return target_.requests(); }
  FakeTarget& fake() { return target_; }

  static constexpr const char* kHome = "海辺の家";
  static constexpr const char* kActivity = "星空ツアー";

 private:
  std::string homeJson() const;
  std::string activityJson() const;

  Faults faults_;
  std::atomic<bool> homeReserved_{false};
  // Activity reservations held, by id; the same activity and date may be held more than once.
  std::mutex activityMu_;
  std::vector<std::pair<std::string, std::string>> activityReservations_;  // id, date
  int nextActivityId_ = 1;
  std::string start_, end_;
  FakeTarget target_;
};

}  // namespace bm::test
