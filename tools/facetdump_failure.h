// The first call of facetdump that failed: what it was and its result.
#pragma once

#include "platform/win_types.h"

struct Failure {
  const char* what = nullptr;
  HRESULT hr = S_OK;

  // true when result succeeded; otherwise the call is kept and false returned.
  bool Check(const char* call, HRESULT result) {
    if (SUCCEEDED(result)) return true;
    what = call;
    hr = result;
    return false;
  }
};
