/*
 * SearchPathA runs on the platform's case-insensitive lookup. Search appends the default
 * extension, builds one candidate per folder (the given ';' list, or SystemFolders) and returns
 * the first candidate that IsFile finds as a non-folder. Candidates keep each folder's own
 * spelling and separators; only the existence test resolves case, through ResolvePathNoCase. The
 * exported function runs Search through GuardAllocationSettingLastError.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file/path_lookup.h"
#include "platform/module.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Empty pieces are dropped: "a;;b;" gives "a" and "b", and "" gives nothing.
std::vector<std::string> SplitList(const char* list, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = list;; ++p) {
    if (*p == separator || *p == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return parts;
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length that fills the buffer is taken as truncation and gives "".
  if (length == 0 || length >= sizeof path) return std::string();
  std::string folder(path, length);
  const size_t slash = folder.find_last_of("/\\");
  // Everything before the last '/' or '\': "/opt/app/run" gives "/opt/app", and "/run" gives "",
  // which SystemFolders skips.
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// The system's order of folders for a search without a path of its own.
std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolder();
  if (!program.empty()) folders.push_back(program);
  const std::string current = vnplatform::CurrentFolder();
  if (!current.empty()) folders.push_back(current);
  if (const char* variable = std::getenv("PATH")) {
    // PATH is split on ':' as on POSIX, and empty entries are dropped rather than read as the
    // current folder.
    for (const std::string& folder : SplitList(variable, ':')) folders.push_back(folder);
  }
  return folders;
}

// A folder written with '\' alone is joined with '\', any other with '/'.
std::string Join(const std::string& folder, const std::string& name) {
  // Folders here are never empty: SplitList drops empty pieces and SystemFolders skips empty ones.
  // A folder already ending in a separator gets none added.
  if (IsSeparator(folder.back())) return folder + name;
  // "C:\data" is joined with '\'; "C:/data\x", which mixes both, is joined with '/'.
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + name;
}

bool IsFile(const std::string& path) {
  std::string resolved;
  // Separators become '/' and each component is found without regard to case; a folder does not
  // count as a match.
  if (!vnplatform::ResolvePathNoCase(vnplatform::NativeSeparators(path), &resolved)) return false;
  struct stat status;
  return stat(resolved.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

DWORD Search(const char* path, const char* fileName, const char* extension, DWORD bufferLength, char* buffer,
             char** filePart) {
  if (fileName == nullptr || fileName[0] == 0 || (buffer == nullptr && bufferLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = fileName;
  // The dot is looked for only after the last separator, so "dir.v2\name" still gets the extension
  // while "name.txt" does not. The extension is appended as given: ".dat" makes "name.dat".
  const size_t base = name.find_last_of("/\\");
  if (extension != nullptr && name.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos)
    name += extension;

  std::vector<std::string> candidates;
  // Only a name starting with a separator counts as absolute; it is tried alone and path is
  // ignored.
  if (IsSeparator(name[0])) {
    candidates.push_back(name);
  } else {
    // A non-NULL path replaces the system order even when empty, and an empty path then gives no
    // candidates.
    for (const std::string& folder : path != nullptr ? SplitList(path, ';') : SystemFolders())
      candidates.push_back(Join(folder, name));
  }
  for (const std::string& candidate : candidates) {
    if (!IsFile(candidate)) continue;
    // "/a/b" (4 characters) with bufferLength 4 returns 5 and leaves buffer untouched.
    if (candidate.size() >= bufferLength) return DWORD(candidate.size() + 1);
    std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
    if (filePart != nullptr) {
      const size_t slash = candidate.find_last_of("/\\");
      *filePart = buffer + (slash == std::string::npos ? 0 : slash + 1);
    }
    return DWORD(candidate.size());
  }
  // Also reached when no candidate was built at all.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace

DWORD SearchPathA(const char* path, const char* fileName, const char* extension, DWORD bufferLength, char* buffer,
                  char** filePart) {
  return GuardAllocationSettingLastError<DWORD>(
      0, [&] { return Search(path, fileName, extension, bufferLength, buffer, filePart); });
}
