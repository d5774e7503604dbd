/*
 * Hands tests the registry's count of kept unsaved changes, converted to a DWORD.
 */
#include "platform/registry/unsaved_change_count.h"
#include "platform/testing.h"

DWORD RegUnsavedChangeCountForTests() { return DWORD(vnreg::UnsavedChangeCount()); }
