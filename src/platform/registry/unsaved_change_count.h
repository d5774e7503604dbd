// Inside the platform layer only: how many changes whose save failed the
// registry keeps to apply again. Only the test hook
// RegUnsavedChangeCountForTests (platform/testing.h) asks.
#pragma once

#include <cstddef>

namespace vnreg {

size_t UnsavedChangeCount();

}  // namespace vnreg
