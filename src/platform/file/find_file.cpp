/*
 * Lists a folder's entries that match a wildcard pattern, through find handles. FindFirst splits
 * the pattern at its last slash and resolves the folder without regard to case. It then takes
 * names either from the thread's folder listing cache, where the folder's sorted entries are built
 * once and kept, or from a fresh read that is filtered before it is sorted. The matching entries
 * are copied into a FindObject: the first is returned at once, and FindNextFileA hands out the
 * rest in order through the object's cursor.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/file/folder_listing_cache.h"
#include "platform/file/path_lookup.h"
#include "platform/handles/kernel_object.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochInFileTime = 116444736000000000ull;

// Folds only ASCII letters; bytes of multi-byte UTF-8 names are compared exactly.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// '*' any run, '?' any one character, others without regard to case.
bool MatchesPattern(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != 0 && FoldAscii(*pattern) == FoldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // Backtracks: the last '*' takes one more character and matching resumes just after it. For
      // example, "*.txt" against "a.b.txt" fails where 't' meets 'b', so the star grows to cover
      // "a.b" and ".txt" then matches.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

FILETIME ToFileTime(const timespec& time) {
  // Seconds and nanoseconds become 100 ns ticks; a remainder below 100 ns is dropped. Example:
  // tv_sec 1 and tv_nsec 250 give 116444736000000000 + 10000000 + 2.
  const ULONGLONG ticks = kUnixEpochInFileTime + ULONGLONG(time.tv_sec) * 10000000ull + ULONGLONG(time.tv_nsec) / 100;
  return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

class FindObject : public vnplatform::KernelObject {
 public:
  std::vector<WIN32_FIND_DATAA> entries;
  // Index of the entry FindNextFileA returns next.
  size_t next = 0;
};

bool MakeEntry(const std::string& folder, const std::string& name, WIN32_FIND_DATAA* data) {
  // Names that would not fit cFileName together with its terminator are left out.
  if (name.size() >= MAX_PATH) return false;
  std::memset(data, 0, sizeof *data);
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  struct stat status;
  // A dangling link still gets an entry from lstat, describing the link itself; only a name that
  // no longer exists is dropped.
  if (stat((folder + "/" + name).c_str(), &status) != 0 && lstat((folder + "/" + name).c_str(), &status) != 0)
    return false;
  // Anything that is not a folder is reported as a normal file, and folders carry no size.
  data->dwFileAttributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (!S_ISDIR(status.st_mode)) {
    data->nFileSizeHigh = DWORD(ULONGLONG(status.st_size) >> 32);
    data->nFileSizeLow = DWORD(status.st_size);
  }
  // st_ctim is the status change time, standing in for the creation time.
  data->ftCreationTime = ToFileTime(status.st_ctim);
  data->ftLastAccessTime = ToFileTime(status.st_atim);
  data->ftLastWriteTime = ToFileTime(status.st_mtim);
  return true;
}

// The entries of names in the listing's order; names that do not fit an
// entry or name nothing any more are left out.
std::vector<WIN32_FIND_DATAA> MakeEntries(const std::string& folder, std::vector<std::string> names) {
  // Sorts by CompareNamesNoCase, so the order does not depend on readdir's order.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return vnplatform::CompareNamesNoCase(a, b) < 0; });
  std::vector<WIN32_FIND_DATAA> entries;
  for (const std::string& name : names) {
    WIN32_FIND_DATAA entry;
    if (MakeEntry(folder, name, &entry)) entries.push_back(entry);
  }
  return entries;
}

HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || pattern[0] == 0 || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = vnplatform::NativeSeparators(pattern);
  const size_t slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string folder;
  // A pattern without a slash searches the current folder; otherwise the folder part, trailing
  // slash kept, is resolved.
  if (!vnplatform::ResolvePathNoCase(slash == std::string::npos ? "." : path.substr(0, slash + 1), &folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // "*.*" is taken as every name, even one without a dot, which MatchesPattern would reject.
  const bool all = last == "*.*";
  auto matches = [&](const char* name) { return all || MatchesPattern(last.c_str(), name); };
  auto find = std::make_shared<FindObject>();
  if (vnplatform::FolderListing* listing = vnplatform::CachedFolderListing(folder)) {
    if (!listing->listed) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // Every entry is made once; sorted and then filtered gives the order of
    // filtered and then sorted, since the order is total.
    if (!listing->entriesMade) {
      listing->entries = MakeEntries(folder, listing->names);
      listing->entriesMade = true;
    }
    // The cached entries stay whole for later patterns; only the matches are copied into this
    // handle.
    for (const WIN32_FIND_DATAA& entry : listing->entries)
      if (matches(entry.cFileName)) find->entries.push_back(entry);
  } else {
    std::vector<std::string> names;
    if (!vnplatform::ReadFolderNames(folder, &names)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    auto unmatched = [&](const std::string& name) { return !matches(name.c_str()); };
    // Filtering first means that only matching names are stat'ed by MakeEntries.
    names.erase(std::remove_if(names.begin(), names.end(), unmatched), names.end());
    find->entries = MakeEntries(folder, names);
  }
  // No match gives ERROR_FILE_NOT_FOUND, while a folder that cannot be read gives
  // ERROR_PATH_NOT_FOUND.
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Entry 0 goes to the caller here, so FindNextFileA starts at 1.
  find->next = 1;
  // The handle first: a shortage there leaves data as it was.
  const HANDLE handle = vnplatform::InsertHandle(find);
  *data = find->entries[0];
  return handle;
}

}  // namespace

// A shortage gives no handle and leaves data as it was; the thread's listing
// cache keeps no listing cut short.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  return GuardAllocationSettingLastError(INVALID_HANDLE_VALUE, [&] { return FindFirst(pattern, data); });
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  std::shared_ptr<FindObject> listing = vnplatform::LookupHandleAs<FindObject>(find);
  if (listing == nullptr || data == nullptr) {
    SetLastError(listing == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (listing->next >= listing->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = listing->entries[listing->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // Handles of other kinds are refused, so a file or mapping handle is not closed through here.
  if (vnplatform::LookupHandleAs<FindObject>(find) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(find);
}
