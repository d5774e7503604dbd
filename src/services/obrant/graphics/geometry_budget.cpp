/*
 * Counts decoded geometry bytes against a limit, and each GeometryBudgetScope points this thread's
 * charges at its budget, then restores the outer budget on exit.
 */
#include "services/obrant/graphics/geometry_budget.h"

namespace {

thread_local GeometryBudget* CurrentBudget = nullptr;

}  // namespace

HRESULT GeometryBudget::Charge(ULONGLONG bytes) {
  // Comparing against the room left cannot wrap, because used_ never passes limit_.
  if (bytes > limit_ - used_) return E_OUTOFMEMORY;
  used_ += bytes;
  return S_OK;
}

GeometryBudgetScope::GeometryBudgetScope(GeometryBudget* budget) : outer_(CurrentBudget) { CurrentBudget = budget; }

GeometryBudgetScope::~GeometryBudgetScope() { CurrentBudget = outer_; }

HRESULT ChargeDecodedGeometry(ULONGLONG bytes) {
  return CurrentBudget != nullptr ? CurrentBudget->Charge(bytes) : S_OK;
}
