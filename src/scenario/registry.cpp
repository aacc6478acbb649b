/*
 * Holds one constant table that ties each scenario number to its switch texts, its run function,
 * its item generator and the bookkeeping its outcome needs. Callers either walk the rows through
 * scenarioTable or look one up with findScenario. Both give out views into static storage, so
 * nothing is copied or freed and the pointers stay valid for the whole run.
 */
#include "scenario/registry.h"

#include <algorithm>

namespace bm {
namespace {

using enum ScenarioNum;

// makeDataByQuota turns the row order directly into the order of its generator calls. Rows that
// share a generator, such as the three with reserveHome, are told apart there only by their number
// and quota, so a copied row needs a number of its own.
constexpr ScenarioEntry kScenarios[]{
    {ReserveHomeWithDate, "s11", "開発時に使用：scenario11を実行", "Start scenario11...",
     scenario11ReserveHomeWithDate, generators::reserveHome, KeyUse::ReserveHome},
    {ReserveHomeWithLocationAndDate, "s12", "開発時に使用：scenario12を実行", "Start scenario12...",
     scenario12ReserveHomeWithLocationAndDate, generators::reserveHome, KeyUse::ReserveHome},
    {ReserveHomeWithStyle, "s13", "開発時に使用：scenario13を実行", "Start scenario13...",
     scenario13ReserveHomeWithStyle, generators::reserveHome, KeyUse::ReserveHome},
    {DeleteHomeReservation, "s14", "開発時に使用：scenario14を実行", "Start scenario14...",
     scenario14DeleteHomeReservation, generators::deleteHomeReservation, KeyUse::CancelHome},
    {ReserveActivityWithDate, "s21", "開発時に使用：scenario21を実行", "Start scenario21...",
     scenario21ReserveActivityWithDate, generators::reserveActivity, KeyUse::ReserveActivity},
    {ReserveActivityWithLocationAndDate, "s22", "開発時に使用：scenario22を実行", "Start scenario22...",
     scenario22ReserveActivityWithLocationAndDate, generators::reserveActivity, KeyUse::ReserveActivity},
    {DeleteActivityReservation, "s23", "開発時に使用：scenario23を実行", "Start scenario23...",
     scenario23DeleteActivityReservation, generators::deleteActivityReservation, KeyUse::CancelActivity},
    {SearchHomes, "s41", "開発時に使用：scenario41を実行", "Start scenario41...",
     scenario41SearchHomes, generators::searchHomes, KeyUse::None},
    // The development run announces this one with no line of its own.
    {SearchActivities, "s42", "開発時に使用：scenario42を実行", "",
     scenario42SearchActivities, generators::searchActivities, KeyUse::None},
};

}  // namespace

std::span<const ScenarioEntry> scenarioTable() { return kScenarios; }

// A linear scan that stops at the first match: a second row with the same number would still be
// listed by scenarioTable but never be found here.
const ScenarioEntry* findScenario(ScenarioNum num) {
  const auto* found = std::find_if(std::begin(kScenarios), std::end(kScenarios),
                                   [num](const ScenarioEntry& e) { return e.num == num; });
  return found == std::end(kScenarios) ? nullptr : found;
}

}  // namespace bm
