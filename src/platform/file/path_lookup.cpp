/*
 * Finds, for a path whose case may not match the disk, the entries that do exist, one component at
 * a time. ResolvePathNoCase makes the path absolute with CurrentFolder and asks FindFolderEntry
 * for each component. FindFolderEntry first tries the exact spelling with stat. Only when that
 * fails does it compare names with ASCII case folded, through a cached folder listing when
 * CachedFolderListing gives one, else through a fresh read of the folder. A listing's folded-name
 * index is built at its first lookup and kept in the listing for later calls.
 */
#include "platform/file/path_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file/folder_listing_cache.h"

namespace vnplatform {
namespace {

// Only a to z are folded; other bytes, UTF-8 included, compare as they are.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string Folded(std::string name) {
  for (char& c : name) c = FoldAscii(c);
  return name;
}

}  // namespace

std::string NativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles (4096, 8192,
  // ...) until the path fits; any other error gives "".
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool SameNameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Comparing before the terminator test means true needs both strings to end together: "abc"
    // against "ABCD" fails at 0 against 'D'.
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == 0) return true;
  }
}

int CompareNamesNoCase(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(FoldAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // A folded prefix sorts first: "ab" comes before "ABC".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the names fold equal and have the same length, so byte order breaks the tie
  // ("A" before "a") and names differing only in case never compare 0.
  return a.compare(b);
}

std::string FindFolderEntry(const std::string& folder, const std::string& name) {
  struct stat status;
  // The exact spelling wins without reading the folder; folder "" builds "/name", so the root
  // works too.
  if (stat((folder + "/" + name).c_str(), &status) == 0) return name;
  if (FolderListing* listing = CachedFolderListing(folder)) {
    // The index maps each folded name to the entry smallest by strcmp among those that fold to it:
    // "readme" and "README" both fold to "README", and "README" is kept since 'R' < 'r'.
    if (!listing->indexed) {
      for (const std::string& entry : listing->names) {
        std::string& best = listing->byFoldedName[Folded(entry)];
        if (best.empty() || std::strcmp(entry.c_str(), best.c_str()) < 0) best = entry;
      }
      listing->indexed = true;
    }
    const auto found = listing->byFoldedName.find(Folded(name));
    return found != listing->byFoldedName.end() ? found->second : std::string();
  }
  std::vector<std::string> names;
  // Without a cache the folder is read on every call and scanned with the same
  // smallest-in-byte-order rule, so both branches answer alike.
  if (!ReadFolderNames(folder, &names)) return std::string();
  std::string best;
  for (const std::string& entry : names) {
    if (SameNameNoCase(entry.c_str(), name.c_str()) && (best.empty() || std::strcmp(entry.c_str(), best.c_str()) < 0))
      best = entry;
  }
  return best;
}

bool ResolvePathNoCase(const std::string& path, std::string* resolved) {
  if (path.empty()) return false;
  const std::string absolute = path[0] == '/' ? path : CurrentFolder() + "/" + path;
  std::string folder;
  // Using <= lets the last component after the final '/' be taken; empty parts from "//" or a
  // trailing '/' are skipped below.
  for (size_t start = 0; start <= absolute.size();) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." is kept in the path rather than dropping the last folder, so the file system resolves
    // it at the next lookup; at the root "/.." stays the root.
    if (part == "..") {
      folder += "/..";
      continue;
    }
    const std::string entry = FindFolderEntry(folder, part);
    // A missing component returns false and leaves *resolved as it was.
    if (entry.empty()) return false;
    folder += "/" + entry;
  }
  *resolved = folder;
  return true;
}

}  // namespace vnplatform
