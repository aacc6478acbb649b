#pragma once
// After each task: the work item's key goes back to the list that the outcome calls for.
#include "data/model.h"
#include "data/work_item.h"
#include "util/result.h"

namespace bm {

// What a scenario's outcome means for the key lists; each scenario's row in the scenario table names its own.
enum class KeyUse {
  None,             // browsing: the item carries no key
  ReserveHome,      // success: a held stay; failure: the candidate back
  CancelHome,       // success: the nights freed and the candidate back; failure: the stay held again
  ReserveActivity,  // success: a held activity reservation
  CancelActivity,   // failure: the activity reservation held again
};

// `err` is the scenario's failure, nullopt on success. Holds modelLock for its whole body; only appends.
void manageKey(Model& m, KeyUse use, const Data& data, const Failure& err);

}  // namespace bm
