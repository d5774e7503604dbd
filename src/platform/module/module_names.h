// Inside the platform layer only: how the names callers give modules, which
// follow Win32 ("VNFacet.dll"), meet the names the dynamic linker knows them
// by ("libVNFacet.so.0").
#pragma once

#include <string>
#include <vector>

namespace vnplatform {

// The file names that a module's file name stands for, in the order a load
// tries them: the name itself, and for "X.dll" also "libX.so" and "X.so".
std::vector<std::string> ModuleFileCandidates(const std::string& fileName);

// Whether an object the linker knows as loadedName (a file name or a soname)
// is the module named candidate: the same name without regard to ASCII case,
// or, when candidate ends in ".so" with or without a version, candidate
// followed by a longer version (".0", ".0.1.0"). That way "libX.so", the
// development link, also names the soname link "libX.so.0" and the real file
// "libX.so.0.1.0" of a versioned library, and "libX.so.0" the real file,
// but never another major version.
bool ModuleNameMatches(const std::string& candidate, const std::string& loadedName);

}  // namespace vnplatform
