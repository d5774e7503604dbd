// Class ids from their registry text and from ProgIDs.
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Gives -1 for any character that is not a hexadecimal digit, which the callers treat as a bad
// text.
int HexDigit(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The braced form StringFromGUID2 writes: 8-4-4-4-12 digits, the first three
// groups as numbers, the last two as bytes in order.
bool ParseBracedGuid(LPCOLESTR text, GUID* guid) {
  // Each 'X' takes one hexadecimal digit and every other character must match exactly; the pattern
  // is 38 characters plus its terminator.
  static const char kPattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  BYTE bytes[16] = {};
  int nibble = 0;
  for (int i = 0; kPattern[i] != 0; ++i) {
    // Stopping at the text's terminator keeps a short text from being read past its end.
    if (text[i] == 0) return false;
    if (kPattern[i] != 'X') {
      if (text[i] != OLECHAR(kPattern[i])) return false;
      continue;
    }
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    // Two digits fill one byte, high digit first: "{12" leaves bytes[0] at 0x12 after the second
    // digit.
    bytes[nibble / 2] = BYTE(bytes[nibble / 2] << 4 | digit);
    ++nibble;
  }
  // A match must end exactly where the pattern does; a text with any trailing character fails.
  if (text[sizeof kPattern - 1] != 0) return false;
  // The first three groups are read as big-endian numbers from the digits, so the Data1 text
  // "01020304" gives 0x01020304.
  guid->Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
  guid->Data2 = WORD(bytes[4] << 8 | bytes[5]);
  guid->Data3 = WORD(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  // Any text that does not open with a brace is looked up as a ProgID, and that lookup's result is
  // returned.
  if (text[0] != u'{') return CLSIDFromProgID(text, clsid);
  if (ParseBracedGuid(text, clsid)) return S_OK;
  *clsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  *clsid = GUID_NULL;
  // The length counts the terminator, so a value of 1 or less means an empty name.
  const int length = WideCharToMultiByte(CP_ACP, 0, progId, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return CO_E_CLASSSTRING;
  std::string name(size_t(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, progId, -1, &name[0], length, nullptr, nullptr);
  name.resize(size_t(length) - 1);
  HKEY key = nullptr;
  // A shortage is no name that names no class.
  const LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, (name + "\\CLSID").c_str(), 0, KEY_QUERY_VALUE, &key);
  if (opened == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  if (opened != ERROR_SUCCESS) return CO_E_CLASSSTRING;
  // A braced class id and its terminator; anything longer is no class id.
  char text[40] = {};
  DWORD size = sizeof text - 1;
  DWORD type = REG_NONE;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  if (status != ERROR_SUCCESS || type != REG_SZ) return CO_E_CLASSSTRING;
  text[size] = 0;
  OLECHAR wide[40] = {};
  // The value must itself be a braced class id; a stored ProgID is not followed again.
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 40) == 0 || wide[0] != u'{' || !ParseBracedGuid(wide, clsid)) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}
