#pragma once
// The recording layer's name for the one time base, so that its users need not know where it lives.
#include "util/clock.h"

namespace bm::trace {

using bm::nowNs;

}  // namespace bm::trace
