#pragma once
// What a failed validation expected and what the answer held, in words, for the exhibit of the visit. Only
// the failure path calls these, and they do nothing unless the visit keeps its steps.
#include <string_view>

#include "models/records.h"
#include "trace/visit.h"

namespace bm::evidence {

void homeMissing(trace::Visit& visit, std::string_view what, const HomeList& list, std::string_view homeName);
void homeStillOffered(trace::Visit& visit, const HomeList& list, std::string_view homeName, std::string_view startDate,
                      std::string_view endDate);
void nightsNotFree(trace::Visit& visit, const Calendar& calendar, std::string_view startDate, std::string_view endDate);
void nightsStillFree(trace::Visit& visit, const Calendar& calendar, std::string_view startDate,
                     std::string_view endDate);
void reservationMissing(trace::Visit& visit, std::string_view what, const HomeReservations& listing,
                        std::string_view userID, std::string_view homeName, std::string_view startDate);
void reservationStillListed(trace::Visit& visit, const HomeReservations& listing, std::string_view homeName,
                            std::string_view startDate);

void activityMissing(trace::Visit& visit, const ActivityList& list, std::string_view activityName);
void reservationMissing(trace::Visit& visit, std::string_view what, const ActivityReservations& listing,
                        std::string_view userID, std::string_view activityName, std::string_view date);
void reservationStillListed(trace::Visit& visit, const ActivityReservations& listing, std::string_view reserveID,
                            std::string_view activityName, std::string_view date);

}  // namespace bm::evidence
