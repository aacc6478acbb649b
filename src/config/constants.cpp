/*
 * Holds the two tuning tables that are too large or of the wrong type for constexpr constants in
 * the header. Each is a function-local static, built on the first call and shared by reference
 * afterwards, so static initialisers elsewhere can use it whatever their order.
 */
#include "config/constants.h"

namespace bm {

const std::map<std::string, double, std::less<>>& scoreWeight() {
  // The transparent comparator lets find take a string_view without building a string. Keys are
  // matched exactly, so "Go" does not find "go".
  static const std::map<std::string, double, std::less<>> table{{"go", 1.0}, {"java", 1.3}, {"python", 1.15}};
  return table;
}

const std::vector<std::map<ScenarioNum, int>>& numOfTasksByLevel() {
  using enum ScenarioNum;
  // The outer index is the level, counted from 0. The first row adds up to 3 * 300 + 30 = 930
  // items and has no cancellations.
  static const std::vector<std::map<ScenarioNum, int>> table{
      {{ReserveHomeWithDate, 300}, {ReserveHomeWithLocationAndDate, 300}, {ReserveHomeWithStyle, 300},
       {SearchHomes, 30}},
      {{ReserveHomeWithDate, 150}, {ReserveHomeWithLocationAndDate, 150}, {ReserveHomeWithStyle, 150},
       {DeleteHomeReservation, 50}, {SearchHomes, 100}},
      {{ReserveHomeWithDate, 300}, {ReserveHomeWithLocationAndDate, 300}, {ReserveHomeWithStyle, 300},
       {DeleteHomeReservation, 500}, {ReserveActivityWithDate, 200}, {ReserveActivityWithLocationAndDate, 200},
       {SearchHomes, 150}, {SearchActivities, 150}},
      {{ReserveHomeWithDate, 300}, {ReserveHomeWithLocationAndDate, 300}, {ReserveHomeWithStyle, 300},
       {DeleteHomeReservation, 600}, {ReserveActivityWithDate, 150}, {ReserveActivityWithLocationAndDate, 200},
       {DeleteActivityReservation, 100}, {SearchHomes, 50}, {SearchActivities, 50}},
      {{ReserveHomeWithDate, 300}, {ReserveHomeWithLocationAndDate, 300}, {ReserveHomeWithStyle, 300},
       {DeleteHomeReservation, 300}, {ReserveActivityWithDate, 150}, {ReserveActivityWithLocationAndDate, 150},
       {DeleteActivityReservation, 270}, {SearchHomes, 50}, {SearchActivities, 50}},
  };
  return table;
}

}  // namespace bm
