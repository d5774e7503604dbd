/*
 * Converts a NUL-terminated UTF-16 name to UTF-8, joining surrogate pairs and rejecting any
 * unpaired surrogate.
 */
#include "platform/file/file_system_path.h"

#include "platform/storage.h"

namespace cfb {

HRESULT FileSystemPath(const OLECHAR* name, std::string* path) {
  if (name == nullptr || name[0] == 0) return STG_E_INVALIDNAME;
  std::string out;
  for (size_t i = 0; name[i] != 0; ++i) {
    uint32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At the name's end this reads the terminating 0, which lies outside the low range, so a
      // trailing high surrogate is rejected.
      uint32_t low = name[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return STG_E_INVALIDNAME;
      // Example: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return STG_E_INVALIDNAME;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  *path = std::move(out);
  return S_OK;
}

}  // namespace cfb
