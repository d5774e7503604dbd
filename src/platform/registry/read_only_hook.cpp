/*
 * Forwards the test hook to vnreg::SetKeyReadOnly and returns its status unchanged.
 */
#include "platform/registry/key_read_only.h"
#include "platform/testing.h"

LONG RegSetKeyReadOnlyForTests(HKEY key, LPCSTR subKey, BOOL readOnly) {
  return vnreg::SetKeyReadOnly(key, subKey, readOnly);
}
