// Inside the platform layer only: how a Win32 path names a file here. Win32
// paths separate folders with '\' or '/', and the file systems they come from
// ignore case, so stored paths often differ in case from the entries on disk.
#pragma once

#include <string>

namespace vnplatform {

// '\' turned into '/'.
std::string NativeSeparators(std::string path);

// The absolute path of the current folder; "" when it cannot be had.
std::string CurrentFolder();

// The entry of folder (an absolute path, "" for the root) spelt name: as
// given when the file system has it so, else the first entry in byte order
// that matches without regard to ASCII case. "" when there is none.
std::string FindFolderEntry(const std::string& folder, const std::string& name);

// The absolute path of what path (native separators; relative paths start at
// the current folder) names, each component found as FindFolderEntry finds
// it; "." components are dropped and ".." steps up. False when a component is
// missing. The root comes back as "".
bool ResolvePathNoCase(const std::string& path, std::string* resolved);

// Byte comparison without regard to ASCII case.
bool SameNameNoCase(const char* a, const char* b);
// <0, 0 or >0 as a sorts before b without regard to ASCII case; names equal
// but for case sort in byte order, so the order is total.
int CompareNamesNoCase(const std::string& a, const std::string& b);

}  // namespace vnplatform
