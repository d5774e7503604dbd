// The bound on the geometry that one document's bodies decode. Bodies whose
// names give one id each decode that cache again, so a small document can
// ask for far more geometry than it holds; the bound turns that into an
// out-of-memory result instead of an exhausted machine.
#pragma once

#include "platform/com.h"

// What a 32-bit process could hold of decoded geometry: the readers of this
// format never had more to give.
constexpr ULONGLONG kMaxDocumentGeometryBytes = 2ull << 30;

// The bytes decoded so far against a limit; one per open document.
class GeometryBudget {
 public:
  explicit GeometryBudget(ULONGLONG limit = kMaxDocumentGeometryBytes) : limit_(limit), used_(0) {}

  // S_OK and the bytes counted, or E_OUTOFMEMORY and nothing counted when
  // they would take the total past the limit.
  HRESULT Charge(ULONGLONG bytes);
  ULONGLONG used() const { return used_; }
  void Reset() { used_ = 0; }

 private:
  ULONGLONG limit_;
  ULONGLONG used_;
};

// Makes budget the one that geometry records read on this thread charge, for
// the scope's life; scopes nest, the innermost counting.
class GeometryBudgetScope {
 public:
  explicit GeometryBudgetScope(GeometryBudget* budget);
  ~GeometryBudgetScope();
  GeometryBudgetScope(const GeometryBudgetScope&) = delete;
  GeometryBudgetScope& operator=(const GeometryBudgetScope&) = delete;

 private:
  GeometryBudget* outer_;
};

// Charges the budget of the current scope; S_OK when no scope is open.
HRESULT ChargeDecodedGeometry(ULONGLONG bytes);
