/*
 * Plays the benchmarked service in memory, with one home (id 7) and one activity (id 9). The
 * constructor registers a handler for each route; a reservation POST changes the held state, a
 * DELETE undoes it, and the searches, listings and calendar are answered from it. The faults are
 * fixed at construction and are looked at before or together with that state, so one flag bends
 * one step and leaves the others normal. The handlers capture this, so the object must stay at its
 * address while they can be called.
 */
#include "scenario/scripted_target.h"

namespace bm::test {
namespace {

FakeResponse json(std::string body) { return FakeResponse{200, {{"Content-Type", "application/json"}}, std::move(body)}; }

// Starts with a comma, so it can only follow another field. The path has id 7 for both kinds, so
// the activity with id 9 has photos under /activity/7/, a prefix that needs its own route.
std::string photos(const std::string& kind) {
  std::string out;
  for (int n = 1; n <= 5; ++n)
    out += ",\"photo_" + std::to_string(n) + "\":\"/api/v1/" + kind + "/7/image/" + std::to_string(n) + "\"";
  return out;
}

}  // namespace

// Search and listing embed this same text, so a scenario sees identical home data in both.
std::string ScriptedTarget::homeJson() const {
  return std::string("{\"id\":\"7\",\"name\":\"") + kHome +
         "\",\"address\":\"a\",\"location\":\"東京都\",\"max_people_num\":4,\"description\":\"d\",\"catch_phrase\":"
         "\"c\",\"attribute\":\"x\",\"style\":\"和室\",\"price\":100" + photos("home") +
         ",\"rate\":4.5,\"owner_id\":\"o\"}";
}

std::string ScriptedTarget::activityJson() const {
  return std::string("{\"id\":\"9\",\"name\":\"") + kActivity +
         "\",\"address\":\"a\",\"location\":\"神奈川県\",\"max_people_num\":4,\"description\":\"d\",\"catch_phrase\":"
         "\"c\",\"attribute\":\"x\",\"category\":\"夜\",\"price\":10" + photos("activity") + ",\"rate\":4,\"owner_id\":\"o\"}";
}

ScriptedTarget::ScriptedTarget(Faults faults) : faults_(faults) {
  target_.on("POST", "/api/v1/initialize", [](const FakeRequest&) { return json("{\"language\":\"go\"}"); });
  target_.on("GET", "/api/v1/homes", [this](const FakeRequest&) {
    if (faults_.searchStatus != 200) return FakeResponse{faults_.searchStatus, {}, ""};
    // The query is not looked at: a reserved home vanishes from every search, whatever its dates.
    // searchLacksItem wins over stillOffered.
    const bool listed = !faults_.searchLacksItem && (!homeReserved_ || faults_.stillOffered);
    return json(listed ? "{\"count\":1,\"homes\":[" + homeJson() + "]}" : "{\"count\":0,\"homes\":[]}");
  });
  // Reservations play no part here, because an activity stays on offer however often it is
  // reserved.
  target_.on("GET", "/api/v1/activities", [this](const FakeRequest&) {
    if (faults_.searchStatus != 200) return FakeResponse{faults_.searchStatus, {}, ""};
    return json(faults_.searchLacksItem ? "{\"count\":0,\"activities\":[]}"
                                        : "{\"count\":1,\"activities\":[" + activityJson() + "]}");
  });
  target_.onPrefix("GET", "/api/v1/home/7/image/", [this](const FakeRequest& r) {
    // Only photo 3 can fail, recognised by the last character of the path, so a scenario gets two
    // photos before the fault.
    return FakeResponse{r.path.back() == '3' ? faults_.photoStatus : 200, {}, "png"};
  });
  target_.onPrefix("GET", "/api/v1/activity/7/image/", [](const FakeRequest&) { return FakeResponse{200, {}, "png"}; });
  target_.onPrefix("GET", "/api/v1/activity/9/image/", [](const FakeRequest&) { return FakeResponse{200, {}, "png"}; });
  target_.on("POST", "/api/v1/reservation_home", [this](const FakeRequest& r) {
    if (faults_.reservationRefused) return json("{\"result\":false}");
    // Skips the key plus four characters, its two quotes, the colon and the opening quote of the
    // value, then takes the ten of a date: for start_date the value begins 14 after the match. The
    // body must hold the key and have no space after the colon.
    auto field = [&](const std::string& key) {
      auto at = r.body.find("\"" + key + "\":\"");
      return r.body.substr(at + key.size() + 4, 10);
    };
    start_ = field("start_date");
    end_ = field("end_date");
    // One flag and one pair of dates hold the home reservation, so a second POST overwrites the
    // first.
    homeReserved_ = true;
    return json("{\"result\":true}");
  });
  target_.on("POST", "/api/v1/reservation_activity", [this](const FakeRequest& r) {
    if (faults_.reservationRefused) return json("{\"result\":false}");
    const std::string date = r.body.substr(r.body.find("\"date\":\"") + 8, 10);
    // Covers the counter as well as the list, so that simultaneous requests cannot get the same
    // id.
    std::lock_guard lock(activityMu_);
    activityReservations_.emplace_back("a" + std::to_string(nextActivityId_++), date);
    return json("{\"result\":true}");
  });
  target_.onPrefix("GET", "/api/v1/user/", [this](const FakeRequest& r) {
    const bool homes = r.path.find("reservation_home") != std::string::npos;
    // Comes before the split by kind, so the fault empties home and activity listings alike.
    if (faults_.listingLacksItem) return json("{\"reservations\":[]}");
    if (homes) {
      if (!homeReserved_) return json("{\"reservations\":[]}");
      return json("{\"reservations\":[{\"reserve_id\":\"r1\",\"start_date\":\"" + start_ + "\",\"end_date\":\"" + end_ +
                  "\",\"number_of_people\":2,\"reserve_home\":" + homeJson() + "}]}");
    }
    std::lock_guard lock(activityMu_);
    std::string items;
    for (const auto& [id, date] : activityReservations_)
      items += std::string(items.empty() ? "" : ",") + "{\"reserve_id\":\"" + id + "\",\"reserve_date\":\"" + date +
               "\",\"number_of_people\":2,\"reserve_activity\":" + activityJson() + "}";
    return json("{\"reservations\":[" + items + "]}");
  });
  target_.onPrefix("DELETE", "/api/v1/reservation_", [this](const FakeRequest& r) {
    // Reports success without touching the state, so the reservation shows up in the next listing.
    if (faults_.cancelKeeps) return json("{\"result\":true}");
    if (r.path.find("home") != std::string::npos) {
      homeReserved_ = false;
    } else {
      std::lock_guard lock(activityMu_);
      // The id is what follows the last slash. An unknown id removes nothing and is still answered
      // with success; for a home the id is not compared at all.
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      std::erase_if(activityReservations_, [&](const auto& held) { return held.first == id; });
    }
    return json("{\"result\":true}");
  });
  target_.on("GET", "/api/v1/home/7/calendar", [this](const FakeRequest&) {
    // All three days share one answer, and they cover the stay from 5 to 7 January that the home
    // items ask for.
    const bool free = !homeReserved_ || faults_.stillOffered;
    std::string items;
    for (const char* d : {"2030-01-05", "2030-01-06", "2030-01-07"})
      items += std::string(items.empty() ? "" : ",") + "{\"date\":\"" + d + "\",\"available\":" + (free ? "true" : "false") + "}";
    return json("{\"items\":[" + items + "]}");
  });
}

}  // namespace bm::test
