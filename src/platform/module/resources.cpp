// The resource tables of the modules, kept per module handle. String tables
// are stored as the RT_STRING blocks a resource compiler would make, so that
// block lookups and block sizes are those of Win32.
#include "platform/resources.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/module.h"
#include "platform/text.h"

namespace {

// Win32 string tables hold 16 strings per RT_STRING block.
const int kStringsPerBlock = 16;

// A resource type or name: a 16-bit id or an upper-cased text.
struct ResourceKey {
  bool isId = true;
  WORD id = 0;
  std::string name;

  bool operator==(const ResourceKey& other) const {
    return isId == other.isId && (isId ? id == other.id : name == other.name);
  }
};

ResourceKey KeyOf(LPCSTR r) {
  ResourceKey key;
  if (IS_INTRESOURCE(r)) {
    // The id is the low 16 bits of the pointer value that MAKEINTRESOURCE produced.
    key.id = WORD(reinterpret_cast<ULONG_PTR>(r));
    return key;
  }
  if (r[0] == '#') {
    DWORD id = 0;
    // Only the leading decimal digits count, and the value is masked to 24 bits before it is cut
    // to a WORD. For example, "#102" gives id 102 and "#12x" gives id 12.
    for (const char* p = r + 1; *p >= '0' && *p <= '9'; ++p) id = (id * 10 + DWORD(*p - '0')) & 0xFFFFFF;
    key.id = WORD(id);
    return key;
  }
  key.isId = false;
  // ASCII upper-casing only, so "registry" and "REGISTRY" give equal keys.
  for (const char* p = r; *p != 0; ++p) key.name += (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
  return key;
}

struct Resource {
  ResourceKey type;
  ResourceKey name;
  DWORD size = 0;
  // One byte longer than size, so that even an empty resource has an address.
  std::vector<BYTE> data;
};

struct Module {
  HMODULE handle = nullptr;
  std::vector<std::unique_ptr<Resource>> resources;
};

struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
};

// Never destroyed: modules may look up resources while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// NULL and the main program's own handle name the same module.
HMODULE CanonicalModule(HMODULE handle) { return handle == GetModuleHandleA(nullptr) ? nullptr : handle; }

Module* FindModule(Registry& registry, HMODULE handle) {
  handle = CanonicalModule(handle);
  for (auto& m : registry.modules)
    if (m->handle == handle) return m.get();
  return nullptr;
}

// The error tells whether no resource of the type exists at all or only none with that name.
// Callers pass it to SetLastError.
Resource* FindIn(Module& module, const ResourceKey& type, const ResourceKey& name, DWORD* error) {
  bool typeSeen = false;
  for (auto& r : module.resources) {
    if (!(r->type == type)) continue;
    typeSeen = true;
    if (r->name == name) return r.get();
  }
  *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

// An HRSRC is the address of a Resource. It is accepted only if this module owns it, so a handle
// taken from one module fails against another.
Resource* Owned(Module* module, HRSRC handle) {
  if (module == nullptr || handle == nullptr) return nullptr;
  for (auto& r : module->resources)
    if (reinterpret_cast<HRSRC>(r.get()) == handle) return r.get();
  return nullptr;
}

void AppendU16(std::vector<BYTE>& out, WORD v) {
  BYTE bytes[2];
  ByteWriter(bytes, sizeof(bytes)).PutU16(v);
  out.insert(out.end(), bytes, bytes + sizeof(bytes));
}

// Builds the RT_STRING blocks of a string table; false for an id or a text
// that a string table cannot hold.
bool BuildStringBlocks(const ResourceTable& table, Module& module) {
  std::map<WORD, std::array<std::u16string, kStringsPerBlock>> blocks;
  for (size_t i = 0; i < table.stringCount; ++i) {
    const StringResource& s = table.strings[i];
    // Every id is cut to a WORD when its block and slot are computed, so larger ids are refused
    // outright.
    if (s.id > 0xFFFF) return false;
    size_t length = wcslen(s.text);
    if (length > 0xFFFF) return false;
    // An empty text is left out. Its slot keeps length 0, which FindString treats as no string.
    if (length == 0) continue;
    // Block number is (id >> 4) + 1 and the slot is id % 16. Id 102, for example, goes to block 7,
    // slot 6. When an id repeats, the first non-empty text wins.
    std::u16string& slot = blocks[WORD((s.id >> 4) + 1)][s.id % kStringsPerBlock];
    if (slot.empty()) slot.assign(s.text, length);
  }
  for (auto& block : blocks) {
    std::unique_ptr<Resource> r(new Resource);
    r->type = KeyOf(RT_STRING);
    r->name = KeyOf(MAKEINTRESOURCE(block.first));
    // Each of the 16 slots is written as a 16-bit length followed by that many UTF-16 units. A
    // block with one 5-unit string is therefore 32 + 10 = 42 bytes.
    for (const std::u16string& text : block.second) {
      AppendU16(r->data, WORD(text.size()));
      for (char16_t unit : text) AppendU16(r->data, WORD(unit));
    }
    // size is recorded before the extra zero byte, so SizeofResource excludes that byte.
    r->size = DWORD(r->data.size());
    r->data.push_back(0);
    module.resources.push_back(std::move(r));
  }
  return true;
}

bool CopyBinaryResources(const ResourceTable& table, Module& module) {
  for (size_t i = 0; i < table.resourceCount; ++i) {
    const BinaryResource& b = table.resources[i];
    // A null type or name, or a null data pointer with a non-zero size, refuses the whole table.
    if (b.type == nullptr || b.name == nullptr || (b.data == nullptr && b.size != 0)) return false;
    std::unique_ptr<Resource> r(new Resource);
    r->type = KeyOf(b.type);
    r->name = KeyOf(b.name);
    r->size = b.size;
    const BYTE* bytes = static_cast<const BYTE*>(b.data);
    // The bytes are copied, so the caller's table need not outlive the registration.
    r->data.assign(bytes, bytes + b.size);
    r->data.push_back(0);
    module.resources.push_back(std::move(r));
  }
  return true;
}

// The UTF-16 text of string id in module, or false when there is none.
bool FindString(Module& module, UINT id, std::u16string& text) {
  WORD wid = WORD(id);
  DWORD error;
  // Uses the block numbering of BuildStringBlocks, here applied to the low 16 bits of id.
  Resource* block = FindIn(module, KeyOf(RT_STRING), KeyOf(MAKEINTRESOURCE((wid >> 4) + 1)), &error);
  if (block == nullptr) {
    SetLastError(error);
    return false;
  }
  ByteReader in(block->data.data(), block->size);
  for (int k = 0;; ++k) {
    WORD count = 0;
    // A length that runs past the block's end stops the walk. This path sets no last error.
    if (in.ReadU16(&count) != S_OK || size_t(count) * 2 > in.Left()) return false;
    if (k == wid % kStringsPerBlock) {
      text.resize(count);
      for (char16_t& unit : text) {
        WORD bits = 0;
        in.ReadU16(&bits);
        unit = char16_t(bits);
      }
      // A zero-length slot reports false, the same as an absent string.
      return count != 0;
    }
    in.Skip(size_t(count) * 2);
  }
}

}  // namespace

// A module registers its table as it is loaded: a shortage fails the call
// with ERROR_NOT_ENOUGH_MEMORY and leaves nothing registered.
BOOL RegisterModuleResources(HMODULE module, const ResourceTable* table) {
  // The counts must agree with the pointers: a null array is accepted only with a count of 0.
  if (table == nullptr || (table->strings == nullptr && table->stringCount != 0) ||
      (table->resources == nullptr && table->resourceCount != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GuardAllocationSettingLastError<BOOL>(FALSE, [&]() -> BOOL {
    std::unique_ptr<Module> entry(new Module);
    entry->handle = CanonicalModule(module);
    // The entry is built before the lock is taken. On failure the unique_ptr frees it, so nothing
    // reaches the registry.
    if (!BuildStringBlocks(*table, *entry) || !CopyBinaryResources(*table, *entry)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    // Checked under the lock, so two concurrent registrations of one handle cannot both succeed.
    // NULL and the main program's handle count as the same handle.
    if (FindModule(registry, module) != nullptr) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    registry.modules.push_back(std::move(entry));
    return TRUE;
  });
}

BOOL UnregisterModuleResources(HMODULE module) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (auto it = registry.modules.begin(); it != registry.modules.end(); ++it) {
    if ((*it)->handle == CanonicalModule(module)) {
      // Erasing destroys the module's resources. Any HRSRC or LoadResource pointer taken from it
      // is invalid afterwards.
      registry.modules.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Every later failure returns 0 and leaves an empty string in the buffer.
  buffer[0] = 0;
  std::u16string text;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    Module* m = FindModule(registry, module);
    if (m == nullptr) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    // The text is copied out under the lock, so the conversion below runs without holding it.
    if (!FindString(*m, id, text)) return 0;
  }
  // A surrogate pair becomes one byte, so the ANSI text is never longer.
  std::string ansi(text.size(), '\0');
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &ansi[0], int(ansi.size()), nullptr,
                              nullptr);
  // The text is truncated to leave room for the terminator. With size 1, only the terminator is
  // written and the result is 0.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, ansi.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  Module* m = FindModule(registry, module);
  if (m == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  DWORD error;
  Resource* r = FindIn(*m, KeyOf(type), KeyOf(name), &error);
  if (r == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(r);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  Resource* r = Owned(FindModule(registry, module), resource);
  if (r == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Points into the Resource's own vector, so it stays valid while the module is registered.
  return r->data.data();
}

// Resources are already in memory, so locking is the identity.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  Resource* r = Owned(FindModule(registry, module), resource);
  if (r == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return r->size;
}
