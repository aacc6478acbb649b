#pragma once
// The named statistics of a comparison and the constants they are drawn with, stated once: the rules that
// compare.html and compare.json state are written from these. No document and no page here.
#include <limits>
#include <vector>

namespace bm::compare {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Quantiles of the standard normal distribution.
inline constexpr double kZ95 = 1.959964;  // two-sided 95 % (97.5 %)
inline constexpr double kZ90 = 1.2816;    // one-sided 90 %: p90 lies this many sd above p50
inline constexpr double kZ99 = 2.3263;    // one-sided 99 %
inline constexpr double kZ2000 = 3.48;    // two-sided 1 in 2,000
// A median of normal values varies π/2 times as much as their mean.
inline constexpr double kMedianVariance = 1.5708;

double mean(const std::vector<double>& values);    // NaN when empty
double stddev(const std::vector<double>& values);  // the sample's (n − 1); NaN below two values
// The middle value (the mean of the two middle ones for an even count); NaN when there is none.
double median(std::vector<double> values);
// The standard deviation of two groups about their own means, pooled; NaN below three values in all.
double pooledStddev(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace bm::compare
