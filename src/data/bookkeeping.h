#pragma once
// After each task: the work item's key goes back to the list that the outcome calls for.
#include "data/model.h"
#include "data/work_item.h"
#include "util/result.h"

namespace bm {

// `err` is the scenario's failure, nullopt on success. Holds modelLock for its whole body; only appends.
void manageKey(Model& m, const Data& data, const Failure& err);

}  // namespace bm
