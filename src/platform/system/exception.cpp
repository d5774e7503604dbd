/*
 * RaiseException becomes a C++ throw of StructuredException carrying only the code; flags and
 * arguments are dropped.
 */
#include "platform/exception.h"

void RaiseException(DWORD code, DWORD, DWORD, const ULONG_PTR*) { throw StructuredException(code); }
