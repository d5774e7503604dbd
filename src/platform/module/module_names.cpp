#include "platform/module/module_names.h"

#include <cstring>

#include "platform/file/path_lookup.h"

namespace vnplatform {
namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && SameNameNoCase(text.c_str() + text.size() - n, suffix);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether text, from start on, is one version component or more: ".0",
// ".0.1.0". A point with no digits after it, or anything else, is none.
bool IsVersionSuffix(const std::string& text, size_t start) {
  if (start >= text.size()) return false;
  size_t i = start;
  while (i < text.size()) {
    if (text[i] != '.' || i + 1 >= text.size() || !IsDigit(text[i + 1])) return false;
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
    }
  }
  return true;
}

// The name without the version components at its end: "libX.so" for
// "libX.so.0.1.0".
std::string WithoutVersion(const std::string& name) {
  size_t end = name.size();
  for (;;) {
    size_t digits = end;
    while (digits > 0 && IsDigit(name[digits - 1])) --digits;
    if (digits == end || digits == 0 || name[digits - 1] != '.') break;
    end = digits - 1;
  }
  return name.substr(0, end);
}

}  // namespace

std::vector<std::string> ModuleFileCandidates(const std::string& fileName) {
  std::vector<std::string> names = {fileName};
  if (EndsWithNoCase(fileName, ".dll")) {
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    names.push_back("lib" + stem + ".so");
    names.push_back(stem + ".so");
  }
  return names;
}

bool ModuleNameMatches(const std::string& candidate, const std::string& loadedName) {
  if (SameNameNoCase(candidate.c_str(), loadedName.c_str())) return true;
  if (candidate.empty() || !EndsWithNoCase(WithoutVersion(candidate), ".so")) return false;
  return loadedName.size() > candidate.size() &&
         SameNameNoCase(loadedName.substr(0, candidate.size()).c_str(), candidate.c_str()) &&
         IsVersionSuffix(loadedName, candidate.size());
}

}  // namespace vnplatform
