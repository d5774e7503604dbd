/*
 * Defines the GUID constants the platform compares interface ids against, and formats a GUID as
 * its 38-character braced text form.
 */
#include "platform/automation.h"
#include "platform/storage.h"
#include "platform/typelib.h"

namespace {
// Builds the ids that share one fixed Data2, Data3 and Data4 and differ only in Data1.
constexpr GUID OleGuid(DWORD data1) { return GUID{data1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
}  // namespace

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = OleGuid(0x00000000);
const IID IID_IClassFactory = OleGuid(0x00000001);
const IID IID_IMalloc = OleGuid(0x00000002);
const IID IID_ILockBytes = OleGuid(0x0000000A);
const IID IID_IStorage = OleGuid(0x0000000B);
const IID IID_IStream = OleGuid(0x0000000C);
const IID IID_IEnumSTATSTG = OleGuid(0x0000000D);
const IID IID_IDispatch = OleGuid(0x00020400);
const IID IID_ITypeInfo = OleGuid(0x00020401);
const IID IID_ITypeLib = OleGuid(0x00020402);
const IID IID_ISupportErrorInfo = {0xdf0b3d60, 0x548f, 0x101b, {0x8e, 0x65, 0x08, 0x00, 0x2b, 0x2b, 0xd1, 0x19}};
const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};

int StringFromGUID2(REFGUID guid, LPOLESTR psz, int cchMax) {
  static const char kHex[] = "0123456789ABCDEF";
  const int kUnits = 39;  // 38 characters and the terminator
  // A buffer shorter than 39 units gets nothing written, not even a terminator.
  if (psz == nullptr || cchMax < kUnits) return 0;
  BYTE bytes[16];
  // Data1, Data2 and Data3 are written high byte first so the text reads as the numbers do, e.g.
  // Data1 0x00020400 gives the bytes 00 02 04 00.
  for (int i = 0; i < 4; ++i) bytes[i] = BYTE(guid.Data1 >> (24 - 8 * i));
  bytes[4] = BYTE(guid.Data2 >> 8);
  bytes[5] = BYTE(guid.Data2);
  bytes[6] = BYTE(guid.Data3 >> 8);
  bytes[7] = BYTE(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
  int out = 0;
  psz[out++] = u'{';
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) psz[out++] = u'-';
    psz[out++] = OLECHAR(kHex[bytes[i] >> 4]);
    psz[out++] = OLECHAR(kHex[bytes[i] & 15]);
  }
  psz[out++] = u'}';
  psz[out++] = 0;
  // Returns 39 on success, the units written including the terminator; 0 means nothing was
  // written.
  return out;
}
