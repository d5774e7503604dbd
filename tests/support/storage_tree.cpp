/*
 * Walks a compound-file storage depth first through its enumerators. It opens every child storage
 * and reads every stream to its end into a map keyed by '/'-joined UTF-8 paths, keeping the
 * enumeration order and the first failure. ReadStorageFile and ListStorageTree turn such a tree
 * into text lines in path order for comparison.
 */
#include "tests/support/storage_tree.h"

#include <sstream>

#include "tests/support/compound_file_builder.h"

namespace vnf_test {

namespace {

constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

void ReadStream(IStorage* parent, const OLECHAR* name, StorageItem* item) {
  IStream* stream = nullptr;
  item->result = parent->OpenStream(name, nullptr, kReadMode, 0, &stream);
  if (FAILED(item->result)) return;
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof(buffer), &got);
    // Bytes that arrived are kept even when Read fails, so a stream's contents run as far as
    // reading got. A Read of zero bytes ends the loop.
    item->bytes.append(buffer, got);
    if (FAILED(hr)) {
      item->result = hr;
      break;
    }
    if (got == 0) break;
  }
  stream->Release();
}

struct Pending {
  IStorage* storage;
  std::string path;
};

}  // namespace

std::string Utf8(const char16_t* text) {
  std::string out;
  for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one forms one code point. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, written as four bytes. An unpaired surrogate is written as a
    // three-byte sequence.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

StorageTree ReadStorageTree(IStorage* root) {
  StorageTree tree;
  // Every popped storage is released, the root included, so this extra reference keeps the
  // caller's own intact.
  root->AddRef();
  std::vector<Pending> pending(1, Pending{root, std::string()});
  while (!pending.empty()) {
    Pending current = pending.back();
    pending.pop_back();
    IEnumSTATSTG* children = nullptr;
    HRESULT hr = current.storage->EnumElements(0, nullptr, 0, &children);
    // Only the first failure is kept; later ones leave tree.result as it is.
    if (FAILED(hr) && SUCCEEDED(tree.result)) tree.result = hr;
    STATSTG st = {};
    ULONG fetched = 0;
    std::vector<Pending> below;
    while (children != nullptr && children->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      std::string path = (current.path.empty() ? "" : current.path + "/") + Utf8(st.pwcsName);
      StorageItem& item = tree.items[path];
      tree.order.push_back(path);
      item.storage = st.type == STGTY_STORAGE;
      item.statedSize = st.cbSize.QuadPart;
      if (item.storage) {
        IStorage* child = nullptr;
        item.result = current.storage->OpenStorage(st.pwcsName, nullptr, kReadMode, nullptr, 0, &child);
        if (SUCCEEDED(item.result)) below.push_back(Pending{child, path});
      } else {
        ReadStream(current.storage, st.pwcsName, &item);
      }
      if (FAILED(item.result) && SUCCEEDED(tree.result)) tree.result = item.result;
      CoTaskMemFree(st.pwcsName);
    }
    if (children != nullptr) children->Release();
    current.storage->Release();
    // Children are pushed in reverse so they pop in enumeration order: each storage's subtree is
    // walked before its next sibling.
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return tree;
}

StorageReading ReadStorageFile(const std::string& path, DWORD mode) {
  StorageReading reading;
  IStorage* root = nullptr;
  reading.result = StgOpenStorage(Utf16(path).c_str(), nullptr, mode, nullptr, 0, &root);
  if (FAILED(reading.result)) return reading;
  const StorageTree tree = ReadStorageTree(root);
  root->Release();
  reading.result = tree.result;
  for (const auto& item : tree.items) {
    if (FAILED(item.second.result) && SUCCEEDED(reading.result)) reading.result = item.second.result;
    reading.contents += item.first + "=" + (item.second.storage ? "d" : item.second.bytes) + "\n";
  }
  return reading;
}

std::string ListStorageTree(const StorageTree& tree) {
  std::ostringstream out;
  for (const auto& entry : tree.items) {
    if (entry.second.storage)
      out << "d " << entry.first << "\n";
    else
      out << "f " << entry.first << " " << entry.second.bytes.size() << "\n";
  }
  return out.str();
}

}  // namespace vnf_test
