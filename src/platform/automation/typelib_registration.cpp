// LoadTypeLib, LoadRegTypeLib and the registration of type libraries below
// HKEY_CLASSES_ROOT\TypeLib and \Interface.
#include "platform/automation/typelib_objects.h"

// After the platform's headers: the C library's LOCK_WRITE gives way to the
// storage interfaces' one without a redefinition warning.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/file/file_system_path.h"
#include "platform/file/path_lookup.h"
#include "platform/module.h"
#include "platform/os/file_io.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

// No type library comes near this; a larger file is not read into memory.
constexpr off_t kMaxLibraryFileSize = 64 * 1024 * 1024;
// The proxy-stub class of automation interfaces, which registration names
// for every dual and OLE-automation interface.
const char kAutomationProxyStub[] = "{00020424-0000-0000-C000-000000000046}";

// Formats the GUID in the braced registry form through StringFromGUID2, then narrows it to the
// ANSI code page; 40 units hold the 38 characters and the terminator.
std::string GuidText(REFGUID guid) {
  OLECHAR wide[40];
  char text[40];
  StringFromGUID2(guid, wide, 40);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr);
  return text;
}

// Lowercase hex without leading zeros, as registry key names use it: an lcid of 0x409 gives "409".
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", unsigned(value));
  return text;
}

// Major 1 and minor 10 give "1.a", which ParseVersion reads back with the same %x conversion.
std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Only these four SYSKIND values have a key name; any other value yields nullptr, which
// RegisterTypeLib and UnRegisterTypeLib turn into E_INVALIDARG.
const char* PlatformName(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16: return "win16";
    case SYS_WIN32: return "win32";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
  }
  return nullptr;
}

// UTF-8 never needs more UTF-16 units than it has bytes, so size()+1 units always suffice; n
// counts the terminator, hence n-1, and a failed conversion (n == 0) gives an empty string.
std::u16string WideText(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], int(wide.size()));
  wide.resize(n > 0 ? size_t(n - 1) : 0);
  return wide;
}

HRESULT FromStatus(LONG status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// RegCreateKeyExA also creates any missing parent keys along path; a null name sets the key's
// default value, and the stored size includes the terminating zero.
HRESULT SetText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  HRESULT hr = FromStatus(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  if (FAILED(hr)) return hr;
  hr = FromStatus(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 DWORD(text.size() + 1)));
  RegCloseKey(key);
  return hr;
}

// The REG_SZ default value of a key below HKEY_CLASSES_ROOT.
bool ReadText(const std::string& path, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE, size = 0;
  // The first query only learns the type and size; the buffer gets one extra zero byte so that a
  // value stored without a terminator still ends at data[size].
  LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size_t(size) + 1, 0);
  if (status == ERROR_SUCCESS && type == REG_SZ)
    status = RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  data[size] = 0;
  text->assign(reinterpret_cast<const char*>(data.data()));
  return true;
}

// Enumeration stops at the first failing index, which is the end of the list, or a name longer
// than 255 characters; a missing key gives an empty list.
std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

// Compares device and inode, so two spellings or links of one file match; if either stat fails the
// files count as different.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The module loaded from path, or NULL.
HMODULE LoadedModuleOf(const std::string& path) {
  // The program itself is checked first, because GetModuleHandleA(nullptr) is its handle; a length
  // equal to the buffer size means a truncated name and is not trusted.
  char program[4096];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length != 0 && length < sizeof program && SameFile(path, program)) return GetModuleHandleA(nullptr);
  // GetModuleHandleA may return a module of the same name loaded from elsewhere, so its own file
  // name is compared against path again.
  HMODULE module = GetModuleHandleA(path.c_str());
  if (module == nullptr) return nullptr;
  char loadedFrom[4096];
  const DWORD n = GetModuleFileNameA(module, loadedFrom, sizeof loadedFrom);
  return n != 0 && n < sizeof loadedFrom && SameFile(path, loadedFrom) ? module : nullptr;
}

// Only regular files of at most 64 MiB are read, and a short read fails the load; bytes is trimmed
// to what was actually read.
HRESULT ReadFileBytes(const std::string& path, std::vector<BYTE>* bytes) {
  const int fd = vnplatform::os::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TYPE_E_CANTLOADLIBRARY;
  struct stat st;
  HRESULT hr = S_OK;
  if (vnplatform::os::Stat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxLibraryFileSize)
    hr = TYPE_E_CANTLOADLIBRARY;
  if (SUCCEEDED(hr)) {
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    if (!vnplatform::os::ReadFully(fd, bytes->data(), bytes->size(), &done)) hr = TYPE_E_CANTLOADLIBRARY;
    bytes->resize(done);
  }
  vnplatform::os::Close(fd);
  return hr;
}

// The parsed Library is shared with the ITypeLib object, which keeps it alive; on a parse failure
// *lib is left as the caller set it.
HRESULT LoadLibraryBytes(const BYTE* data, size_t size, ITypeLib** lib) {
  auto library = std::make_shared<vntlb::Library>();
  const HRESULT hr = vntlb::ReadLibrary(data, size, library.get());
  if (FAILED(hr)) return hr;
  return vntlb::CreateTypeLibObject(std::move(library), lib);
}

HRESULT LoadFromPath(const std::string& path, ITypeLib** lib) {
  // In a loaded module the library is resource 1 of type "TYPELIB"; a module without it gives
  // TYPE_E_BADMODULEKIND rather than a file read.
  if (HMODULE module = LoadedModuleOf(path)) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCE(1), "TYPELIB");
    const void* data = resource != nullptr ? LockResource(LoadResource(module, resource)) : nullptr;
    if (data == nullptr) return TYPE_E_BADMODULEKIND;
    return LoadLibraryBytes(static_cast<const BYTE*>(data), SizeofResource(module, resource), lib);
  }
  std::vector<BYTE> bytes;
  const HRESULT hr = ReadFileBytes(path, &bytes);
  if (FAILED(hr)) return hr;
  // A shared object that is not loaded: its resources exist only once its
  // own start-up has registered them.
  static const BYTE kElf[4] = {0x7F, 'E', 'L', 'F'};
  if (bytes.size() >= 4 && std::equal(kElf, kElf + 4, bytes.begin())) return TYPE_E_CANTLOADLIBRARY;
  return LoadLibraryBytes(bytes.data(), bytes.size(), lib);
}

// "/opt/app/x.tlb" gives "/opt/app"; a path without any separator gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Registers only TKIND_INTERFACE types flagged dual or OLE-automation: their name, both proxy-stub
// keys, and a TypeLib key holding the libid and a Version value. It stops at the first failure,
// and keys written before that stay.
HRESULT RegisterInterfaces(ITypeLib* lib, const std::string& libidText, const std::string& version) {
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComRef<ITypeInfo> info;
    HRESULT hr = lib->GetTypeInfo(i, info.Out());
    if (FAILED(hr)) return hr;
    TYPEATTR* attr = nullptr;
    BSTR name = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr) && attr->typekind == TKIND_INTERFACE &&
        (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0) {
      const std::string key = "Interface\\" + GuidText(attr->guid);
      char text[512] = {};
      // Passing one byte less than the buffer keeps the final byte zero, so text always ends in a
      // terminator.
      WideCharToMultiByte(CP_ACP, 0, name, -1, text, int(sizeof text) - 1, nullptr, nullptr);
      hr = SetText(key, nullptr, text);
      if (SUCCEEDED(hr)) hr = SetText(key + "\\ProxyStubClsid", nullptr, kAutomationProxyStub);
      if (SUCCEEDED(hr)) hr = SetText(key + "\\ProxyStubClsid32", nullptr, kAutomationProxyStub);
      if (SUCCEEDED(hr)) hr = SetText(key + "\\TypeLib", nullptr, libidText);
      if (SUCCEEDED(hr)) hr = SetText(key + "\\TypeLib", "Version", version);
    }
    // Name and attributes are released on every path, before a failure ends the loop.
    SysFreeString(name);
    if (attr != nullptr) info->ReleaseTypeAttr(attr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Deletes the Interface keys of the library's interfaces that name it.
void UnregisterInterfaces(const std::string& path, const std::string& libidText) {
  // The library is loaded again from its registered path; if that fails, no Interface key is
  // removed. Keys whose TypeLib names another libid are kept, so an interface taken over by
  // another library survives.
  ComRef<ITypeLib> lib;
  if (FAILED(LoadTypeLib(WideText(path).c_str(), lib.Out()))) return;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComRef<ITypeInfo> info;
    if (FAILED(lib->GetTypeInfo(i, info.Out()))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      const std::string key = "Interface\\" + GuidText(attr->guid);
      std::string owner;
      if (attr->typekind == TKIND_INTERFACE && ReadText(key + "\\TypeLib", &owner) && owner == libidText)
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
      info->ReleaseTypeAttr(attr);
    }
  }
}

bool ParseVersion(const std::string& text, WORD* major, WORD* minor) {
  unsigned a = 0, b = 0;
  char tail = 0;
  // Exactly two conversions means nothing follows the minor: "1.a" gives 1 and 10, while "1.0
  // beta" also reads a tail character and is rejected, as is any part over 0xFFFF.
  if (std::sscanf(text.c_str(), "%x.%x%c", &a, &b, &tail) != 2 || a > 0xFFFF || b > 0xFFFF) return false;
  *major = WORD(a);
  *minor = WORD(b);
  return true;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  // *lib is cleared first so every later failure leaves it null; the path goes through
  // cfb::FileSystemPath and NativeSeparators before any file is opened.
  if (file == nullptr || lib == nullptr) return E_INVALIDARG;
  *lib = nullptr;
  std::string path;
  if (FAILED(cfb::FileSystemPath(file, &path))) return TYPE_E_CANTLOADLIBRARY;
  path = vnplatform::NativeSeparators(path);
  return vntlb::GuardMemory([&] { return LoadFromPath(path, lib); });
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  // A null helpDir means the library's own folder; an empty helpDir skips conversion and registers
  // an empty HELPDIR.
  if (lib == nullptr || fullPath == nullptr) return E_INVALIDARG;
  std::string path, help;
  if (FAILED(cfb::FileSystemPath(fullPath, &path))) return E_INVALIDARG;
  if (helpDir != nullptr && helpDir[0] != 0 && FAILED(cfb::FileSystemPath(helpDir, &help))) return E_INVALIDARG;
  if (helpDir == nullptr) help = FolderOf(path);
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // The attributes are copied so that they can be released at once and used below without holding
  // them.
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  const char* platform = PlatformName(a.syskind);
  if (platform == nullptr) return E_INVALIDARG;
  BSTR name = nullptr, doc = nullptr;
  hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  char title[512] = {};
  // The key's title is the library's help string when it has one, otherwise its name.
  WideCharToMultiByte(CP_ACP, 0, doc != nullptr ? doc : name, -1, title, int(sizeof title) - 1, nullptr, nullptr);
  SysFreeString(name);
  SysFreeString(doc);
  return vntlb::GuardMemory([&] {
    const std::string libidText = GuidText(a.guid);
    const std::string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::string key = "TypeLib\\" + libidText + "\\" + version;
    HRESULT result = SetText(key, nullptr, title);
    // FLAGS is written in decimal, unlike the version and lcid key names, which are hex.
    if (SUCCEEDED(result)) result = SetText(key + "\\FLAGS", nullptr, std::to_string(a.wLibFlags));
    if (SUCCEEDED(result)) result = SetText(key + "\\HELPDIR", nullptr, help);
    if (SUCCEEDED(result)) result = SetText(key + "\\" + Hex(a.lcid) + "\\" + platform, nullptr, path);
    if (SUCCEEDED(result)) result = RegisterInterfaces(lib, libidText, version);
    return result;
  });
}

// The registered path is read before anything is deleted so that UnregisterInterfaces can still
// load the library; without the platform key the call fails with TYPE_E_REGISTRYACCESS. Keys are
// then pruned upward: the lcid key when empty, the version key when only FLAGS and HELPDIR remain,
// and the library key when empty.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const char* platform = PlatformName(syskind);
  if (platform == nullptr) return E_INVALIDARG;
  return vntlb::GuardMemory([&]() -> HRESULT {
    const std::string libidText = GuidText(libid);
    const std::string libraryKey = "TypeLib\\" + libidText;
    const std::string versionKey = libraryKey + "\\" + VersionText(major, minor);
    const std::string lcidKey = versionKey + "\\" + Hex(lcid);
    const std::string platformKey = lcidKey + "\\" + platform;
    std::string path;
    if (!ReadText(platformKey, &path)) return TYPE_E_REGISTRYACCESS;
    UnregisterInterfaces(path, libidText);
    HRESULT hr = FromStatus(RegDeleteTreeA(HKEY_CLASSES_ROOT, platformKey.c_str()));
    if (FAILED(hr)) return hr;
    if (SubkeyNames(lcidKey).empty()) hr = FromStatus(RegDeleteKeyA(HKEY_CLASSES_ROOT, lcidKey.c_str()));
    if (FAILED(hr)) return hr;
    bool otherLcid = false;
    // Subkeys FLAGS, HELPDIR and 409 leave otherLcid true, so the version key is kept for the
    // other locale; names compare without regard to case.
    for (const std::string& name : SubkeyNames(versionKey))
      otherLcid = otherLcid || !(vnplatform::SameNameNoCase(name.c_str(), "FLAGS") ||
                                 vnplatform::SameNameNoCase(name.c_str(), "HELPDIR"));
    // RegDeleteTreeA removes FLAGS and HELPDIR along with the version key.
    if (!otherLcid) hr = FromStatus(RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str()));
    if (SUCCEEDED(hr) && SubkeyNames(libraryKey).empty())
      hr = FromStatus(RegDeleteKeyA(HKEY_CLASSES_ROOT, libraryKey.c_str()));
    return hr;
  });
}

// Picks the registered version with the same major and the highest minor at least as large as the
// one asked for: with 1.0, 1.2, 1.a and 2.0 registered, a request for 1.1 loads 1.a.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (lib == nullptr) return E_INVALIDARG;
  *lib = nullptr;
  return vntlb::GuardMemory([&]() -> HRESULT {
    const std::string libraryKey = "TypeLib\\" + GuidText(libid);
    bool found = false;
    WORD bestMinor = 0;
    std::string versionName;
    for (const std::string& name : SubkeyNames(libraryKey)) {
      WORD a = 0, b = 0;
      // Skipping minors not above bestMinor keeps the first of equal versions, so if "1.2" and
      // "1.02" both parse to 1.2, the one enumerated first wins.
      if (!ParseVersion(name, &a, &b) || a != major || b < minor || (found && b <= bestMinor)) continue;
      found = true;
      bestMinor = b;
      versionName = name;
    }
    if (!found) return TYPE_E_LIBNOTREGISTERED;
    const std::string versionKey = libraryKey + "\\" + versionName;
    // Locales are tried exact, then by the low ten bits, then neutral: 0x809 tries 809, 9 and 0,
    // and only the win32 key is read.
    for (DWORD candidate : {DWORD(lcid), DWORD(lcid & 0x3FF), DWORD(0)}) {
      std::string path;
      // The registered path goes back through LoadTypeLib, which checks it, resets *lib and guards
      // its own allocations.
      if (ReadText(versionKey + "\\" + Hex(candidate) + "\\win32", &path)) return LoadTypeLib(WideText(path).c_str(), lib);
    }
    return TYPE_E_LIBNOTREGISTERED;
  });
}
