#pragma once
// Tuning tables and fixed constants of the run.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/scenario_num.h"

namespace bm {

// Calendar
inline constexpr int reservableDays = 30;
inline constexpr int maxNumOfStays = 3;

// Score
inline constexpr int64_t basicScore = 3;
inline constexpr int64_t scorePenalty = 50;
inline constexpr int64_t penaltyLimit = 10;
const std::map<std::string, double, std::less<>>& scoreWeight();

// Timings
inline constexpr std::chrono::seconds initializeTimeout {60};
inline constexpr std::chrono::seconds benchmarkTimeout {120};
inline constexpr std::chrono::seconds benchmarkAPITimeout {30};
inline constexpr std::chrono::seconds compatibilityCheckTimeout {30};
inline constexpr std::chrono::seconds waitTime {10};

// Pool size added at the start of each level; the pool keeps its size after the last entry.
inline constexpr std::array<int32_t, 9> increaseOfParallelWorker{3, 2, 3, 4, 5, 6, 7, 8, 12};

// Work items per scenario, one row per level (later levels use the last row); a scenario missing from a row
// has quota 0.
const std::vector<std::map<ScenarioNum, int>>& numOfTasksByLevel();

// Users and user agents
inline constexpr std::array<std::string_view, 10> userIDList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
inline constexpr std::array<std::string_view, 8> userAgentList{"ORB-Agent", "LUMO-AGENT", "Fenwick-Agent", "PIKA-agent",
                                                               "dolo-agent", "VexAgent",   "ruoAgent",      "moss-Agent"};
inline constexpr std::array<std::string_view, 8> botUserAgentList{
    "TRELLIS-BOT",   "heron-Crawler", "AI-Pomelo",        "Quill-scraper",
    "Marble-Spider", "sleepy-agent",  "scraping-lantern", "relayingMachine"};

// Catalogue file names; the index of homeCSVNameList is the level before which the file is added.
inline constexpr std::array<std::string_view, 6> homeCSVNameList{"/home1.csv", "", "/home2.csv", "", "/home3.csv",
                                                                 "/home4.csv"};
inline constexpr std::array<std::string_view, 2> activityCSVNameList{"/activity1.csv", ""};

}  // namespace bm
