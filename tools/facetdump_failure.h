// The first call of facetdump that failed: what it was and its result.
#pragma once

#include <new>

#include "platform/storage.h"

// The results by which a call says that memory ran out.
inline bool IsShortage(HRESULT hr) { return hr == E_OUTOFMEMORY || hr == STG_E_INSUFFICIENTMEMORY; }

// hr, unless it says that memory ran out: facetdump's own reads of the
// document pass that on as std::bad_alloc, to main's "out of memory", rather
// than read it as a part the document lacks.
inline HRESULT ThrowOnShortage(HRESULT hr) {
  if (IsShortage(hr)) throw std::bad_alloc();
  return hr;
}

struct Failure {
  const char* what = nullptr;
  HRESULT hr = S_OK;
  bool open = false;  // the call was the Open of the document

  // true when result succeeded; otherwise the call is kept and false returned.
  bool Check(const char* call, HRESULT result) {
    if (SUCCEEDED(result)) return true;
    what = call;
    hr = result;
    return false;
  }
  // Check for an Open, whose failure the file itself explains.
  bool CheckOpen(const char* call, HRESULT result) {
    open = FAILED(result);
    return Check(call, result);
  }
};
