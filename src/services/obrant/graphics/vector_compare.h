// The tolerance comparison of double vectors that the whole system uses.
#pragma once

#include "platform/win_types.h"

// TRUE when every coordinate differs by at most 1e-10 (absolute).
BOOL IsEqualVector2(const double a[2], const double b[2]);
BOOL IsEqualVector3(const double a[3], const double b[3]);
