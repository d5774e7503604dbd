// Inside the platform layer only: the read-only mark of a key, which the
// registry file keeps ("readonly") and the access checks honour. Only the
// test hook RegSetKeyReadOnlyForTests (platform/testing.h) sets it.
#pragma once

#include "platform/win_types.h"

namespace vnreg {

// Marks the existing key subKey below key as one the user may read but not
// change (readOnly), or clears the mark: ERROR_SUCCESS, or the lookup's error.
LONG SetKeyReadOnly(HKEY key, LPCSTR subKey, BOOL readOnly);

}  // namespace vnreg
