/*
 * Allocates and frees the platform slot that ThreadSlot wraps.
 */
#include "services/obrant/thread_slot.h"

bool ThreadSlot::Make() {
  if (!Made()) index_ = FlsAlloc(release_);
  return Made();
}

void ThreadSlot::Free() {
  if (!Made()) return;
  // Read first: after FlsFree the index names no slot.
  void* value = FlsGetValue(index_);
  FlsFree(index_);
  index_ = FLS_OUT_OF_INDEXES;
  if (value != nullptr && release_ != nullptr) release_(value);
}
