#include "services/obrant/styles/image_search.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/render_settings.h"
#include "services/obrant/styles/search_path_text.h"

namespace {

// The answers of the calling thread's outermost ImageSearchCache.
thread_local ImageSearchCache::Answers* t_answers = nullptr;

using FolderIdentity = std::pair<ULONGLONG, ULONGLONG>;

// The search would report a folder, or the folder itself, as the image.
bool IsSearchableName(const char* name) {
  return name[0] != 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void ClearOut(DWORD size, char* out) {
  if (out != nullptr && size != 0) out[0] = 0;
}

// The platform's calls answer a shortage with their error; within the search
// it ends the search as std::bad_alloc, so that no shortage passes for a file
// not found.
void PassShortage() { ThrowOnShortage(LONG(GetLastError())); }

// The exported searches: a shortage gives 0 with ERROR_NOT_ENOUGH_MEMORY as
// the last error, nothing found 0 with ERROR_FILE_NOT_FOUND; out holds an
// empty text either way.
template <class Body>
DWORD GuardSearch(DWORD size, char* out, Body&& body) {
  const DWORD found = GuardAllocationSettingLastError<DWORD>(0, [&]() -> DWORD {
    const DWORD length = body();
    if (length == 0) SetLastError(ERROR_FILE_NOT_FOUND);
    return length;
  });
  if (found == 0) ClearOut(size, out);
  return found;
}

DWORD SearchTree(const std::string& folder, const char* name, DWORD size, char* out,
                 std::set<FolderIdentity>* entered) {
  FolderIdentity identity;
  if (!GetFileIdentity(folder.c_str(), &identity.first, &identity.second)) return 0;
  if (!entered->insert(identity).second) return 0;

  const std::string path = folder + "/" + name;
  if (path.size() < MAX_PATH && _access(path.c_str(), ACCESS_READ) == 0) {
    if (out == nullptr || size == 0) return DWORD(path.size());
    if (path.size() < size) {
      std::memcpy(out, path.c_str(), path.size() + 1);
      return DWORD(path.size());
    }
  }
  const std::string pattern = folder + "/*";
  if (pattern.size() >= MAX_PATH) return 0;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    PassShortage();
    return 0;
  }
  // Closed also when a shortage below ends the search.
  struct Closer {
    HANDLE find;
    ~Closer() { FindClose(find); }
  } closer{find};
  DWORD found = 0;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || std::strcmp(entry.cFileName, ".") == 0 ||
        std::strcmp(entry.cFileName, "..") == 0)
      continue;
    const std::string below = folder + "/" + entry.cFileName;
    if (below.size() >= MAX_PATH) continue;
    found = SearchTree(below, name, size, out, entered);
  } while (found == 0 && FindNextFileA(find, &entry));
  return found;
}

DWORD SearchFolderTreeOrThrow(const char* folder, const char* name, DWORD size, char* out) {
  ClearOut(size, out);
  if (folder == nullptr || name == nullptr || !IsSearchableName(name)) return 0;
  std::set<FolderIdentity> entered;
  const DWORD found = SearchTree(folder, name, size, out, &entered);
  if (found == 0) ClearOut(size, out);
  return found;
}

// Steps a and b of a folder list: the system's search over the whole list,
// then a tree search below each folder in turn.
DWORD SearchFolderList(const std::string& list, const char* base, DWORD size, char* out) {
  DWORD found = SearchPathA(list.c_str(), base, nullptr, size, out, nullptr);
  if (found == 0) PassShortage();
  // An answer that does not fit is the size the system would need, not a
  // path: out holds nothing usable.
  if (found != 0 && found < size) return found;
  ClearOut(size, out);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty()) {
      found = SearchFolderTreeOrThrow(folder.c_str(), base, size, out);
      if (found != 0) return found;
    }
    start = end + 1;
  }
  return 0;
}

// The parent of the program's folder with its trailing separator:
// C:\Prog\Bin\host.exe gives C:\Prog\. Empty when the path has too few
// separators or does not fit the 260-character buffer.
std::string InstallationFolder() {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string path(program, length);
  for (int cut = 0; cut < 2; ++cut) {
    size_t separator = path.rfind('\\');
    if (separator == std::string::npos) separator = path.rfind('/');
    if (separator == std::string::npos) return std::string();
    path.erase(cut == 0 ? separator : separator + 1);
  }
  return path;
}

// The folder below the installation that a stored name points at: from its
// first "images" on, else the whole name, without its file name. ".."
// components are dropped, so a document cannot send the search elsewhere on
// the disk.
std::string InstallationSubfolder(const char* name) {
  std::string copy = name;
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  const size_t images = copy.find("images");
  std::string sub = images == std::string::npos ? copy : copy.substr(images);
  const size_t last = sub.rfind('\\');
  if (last != std::string::npos) sub.erase(last);
  std::string kept;
  size_t start = 0;
  while (start <= sub.size()) {
    size_t end = sub.find('\\', start);
    if (end == std::string::npos) end = sub.size();
    const std::string part = sub.substr(start, end - start);
    if (part != "..") {
      if (!kept.empty()) kept += '\\';
      kept += part;
    }
    start = end + 1;
  }
  return kept;
}

DWORD SearchInstallation(const char* name, const char* base, DWORD size, char* out) {
  if (std::strlen(name) >= MAX_PATH) return 0;
  const std::string parent = InstallationFolder();
  if (parent.empty()) return 0;
  const std::string sub = parent + InstallationSubfolder(name);
  if (sub.size() < MAX_PATH) {
    const DWORD found = SearchFolderTreeOrThrow(sub.c_str(), base, size, out);
    if (found != 0) return found;
  }
  return SearchFolderTreeOrThrow((parent + "Images").c_str(), base, size, out);
}

DWORD Search(const char* name, const char* base, DWORD size, char* out) {
  std::vector<char> searchPath(size == 0 ? 1 : size);
  GetSearchPath(searchPath.data(), DWORD(searchPath.size()));
  if (searchPath[0] != 0) {
    const DWORD found = SearchFolderList(searchPath.data(), base, size, out);
    if (found != 0) return found;
  }
  // The settings reader's buffer is the calling thread's own, and is copied
  // before anything else can read a setting on this thread.
  const std::string imagePath = ReadRenderText("ImagePath", nullptr);
  if (!imagePath.empty()) {
    const DWORD found = SearchFolderList(imagePath, base, size, out);
    if (found != 0) return found;
  }
  DWORD found = SearchInstallation(name, base, size, out);
  if (found != 0) return found;
  found = SearchPathA(nullptr, base, nullptr, size, out, nullptr);
  if (found == 0) PassShortage();
  return found != 0 && found < size ? found : 0;
}

DWORD FindImageFileOrThrow(const char* name, DWORD size, char* out) {
  ClearOut(size, out);
  const char* base = std::strrchr(name, '\\');
  if (base == nullptr) base = std::strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  if (!IsSearchableName(base)) return 0;
  ImageSearchCache::Answers* answers = t_answers;
  if (answers != nullptr) {
    const auto kept = answers->find({name, size});
    if (kept != answers->end()) {
      if (out != nullptr && size != 0) std::memcpy(out, kept->second.path.c_str(), kept->second.path.size() + 1);
      return kept->second.length;
    }
  }
  DWORD found = Search(name, base, size, out);
  if (found == 0) ClearOut(size, out);
  if (found != 0 && out != nullptr)
    for (char* c = out; *c != 0; ++c)
      if (*c == '/') *c = '\\';
  if (answers != nullptr) {
    const char* path = out != nullptr && size != 0 ? out : "";
    answers->emplace(std::make_pair(std::string(name), size), ImageSearchCache::Answer{found, path});
  }
  return found;
}

}  // namespace

DWORD SearchFolderTree(const char* folder, const char* name, DWORD size, char* out) {
  return GuardSearch(size, out, [&] { return SearchFolderTreeOrThrow(folder, name, size, out); });
}

DWORD FindImageFile(const char* name, DWORD size, char* out) {
  // No name leaves out as it was.
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardSearch(size, out, [&] { return FindImageFileOrThrow(name, size, out); });
}

ImageSearchCache::ImageSearchCache() {
  if (t_answers == nullptr) {
    answers_ = std::make_unique<Answers>();
    t_answers = answers_.get();
  }
  BeginFolderListingCache();
}

ImageSearchCache::~ImageSearchCache() {
  if (answers_ != nullptr) t_answers = nullptr;
  EndFolderListingCache();
}
