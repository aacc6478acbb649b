#include "scenario/registry.h"

namespace bm {

const std::map<int, ScenarioFunction>& scenarioFunctions() {
  static const std::map<int, ScenarioFunction> table{
      {11, scenario11ReserveHomeWithDate},
      {12, scenario12ReserveHomeWithLocationAndDate},
      {13, scenario13ReserveHomeWithStyle},
      {14, scenario14DeleteHomeReservation},
      {21, scenario21ReserveActivityWithDate},
      {22, scenario22ReserveActivityWithLocationAndDate},
      {23, scenario23DeleteActivityReservation},
      {41, scenario41SearchHomes},
      {42, scenario42SearchActivities},
  };
  return table;
}

}  // namespace bm
