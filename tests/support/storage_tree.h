// Reads a whole storage through IStorage, IEnumSTATSTG and IStream, for tests
// that compare what a reader sees with what was written.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace vnf_test {

struct StorageItem {
  bool storage = false;
  std::string bytes;        // a stream's contents as far as they could be read
  uint64_t statedSize = 0;  // the size that enumeration reported
  HRESULT result = S_OK;    // of opening and reading the element
};

struct StorageTree {
  // By path of UTF-8 names separated by '/'.
  std::map<std::string, StorageItem> items;
  // Paths in the order enumeration gave them, storage by storage.
  std::vector<std::string> order;
  HRESULT result = S_OK;  // the first failure of a walk, else S_OK
};

// Walks root without recursion, opening children share-exclusive for reading.
StorageTree ReadStorageTree(IStorage* root);
// The whole tree of the compound file at path opened in mode: every element
// as "path=bytes", a storage as "path=d", one a line; and the first failure
// of the open or of a read, else S_OK.
struct StorageReading {
  HRESULT result = S_OK;
  std::string contents;
};
StorageReading ReadStorageFile(const std::string& path, DWORD mode);
// A path-and-size listing, one line per element: "d path" or "f path size".
std::string ListStorageTree(const StorageTree& tree);
std::string Utf8(const char16_t* text);

}  // namespace vnf_test
