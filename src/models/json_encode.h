#pragma once
// Encoding of the records as compact JSON objects: keys in their listed order, every field present,
// strings escaped by appendJsonString, integers in decimal, reals as the shortest text that reads back
// the same double. A real that is not finite cannot be encoded.
#include <string>

#include "models/records.h"
#include "util/result.h"

namespace bm {

Result<std::string> encodeJson(const Home& record);
Result<std::string> encodeJson(const Activity& record);
Result<std::string> encodeJson(const HomeList& record);
Result<std::string> encodeJson(const ActivityList& record);
Result<std::string> encodeJson(const HomeReservation& record);
Result<std::string> encodeJson(const HomeReservations& record);
Result<std::string> encodeJson(const ActivityReservation& record);
Result<std::string> encodeJson(const ActivityReservations& record);
Result<std::string> encodeJson(const ReservingHome& record);
Result<std::string> encodeJson(const ReservingActivity& record);
Result<std::string> encodeJson(const ApiResult& record);
Result<std::string> encodeJson(const CalendarDateItem& record);
Result<std::string> encodeJson(const Calendar& record);
Result<std::string> encodeJson(const Initialize& record);
Result<std::string> encodeJson(const ServerInfo& record);
Result<std::string> encodeJson(const PostDataResult& record);

// A real as encodeJson writes it: fixed notation from 1e-6 up to 1e21, else exponent form ("1e+21",
// "1e-7"). False when `value` is not finite.
bool appendJsonReal(std::string& out, double value);

}  // namespace bm
