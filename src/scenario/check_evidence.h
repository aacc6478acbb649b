#pragma once
// What a failed validation expected and what the answer held, in words, for the exhibit of the visit. Only
// the failure path calls these, and they do nothing unless the visit's trail is kept.
#include <string_view>

#include "models/records.h"

namespace bm::evidence {

void homeMissing(std::string_view what, const HomeList& list, std::string_view homeName);
void homeStillOffered(const HomeList& list, std::string_view homeName, std::string_view startDate,
                      std::string_view endDate);
void nightsNotFree(const Calendar& calendar, std::string_view startDate, std::string_view endDate);
void nightsStillFree(const Calendar& calendar, std::string_view startDate, std::string_view endDate);
void reservationMissing(std::string_view what, const HomeReservations& listing, std::string_view userID,
                        std::string_view homeName, std::string_view startDate);
void reservationStillListed(const HomeReservations& listing, std::string_view homeName, std::string_view startDate);

void activityMissing(const ActivityList& list, std::string_view activityName);
void reservationMissing(std::string_view what, const ActivityReservations& listing, std::string_view userID,
                        std::string_view activityName, std::string_view date);
void reservationStillListed(const ActivityReservations& listing, std::string_view reserveID,
                            std::string_view activityName, std::string_view date);

}  // namespace bm::evidence
