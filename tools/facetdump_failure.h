// The first call of facetdump that failed: what it was and its result.
#pragma once

#include "platform/win_types.h"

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
