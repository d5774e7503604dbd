/*
 * A zero size passes even for NULL, and any non-NULL pointer passes whatever its size.
 */
#include "platform/system.h"

BOOL IsBadReadPtr(const void* pointer, UINT_PTR size) { return pointer == nullptr && size != 0; }
