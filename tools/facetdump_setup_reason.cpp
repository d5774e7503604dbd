#include "facetdump_setup_reason.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "facetdump_reason.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// An ELF file begins with this signature; its type (a program, a shared
// library) is the little-endian half-word at byte 16.
const unsigned char kElfSignature[4] = {0x7F, 'E', 'L', 'F'};
const size_t kElfTypeOffset = 16;
const unsigned kElfProgram = 2;

bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".dll";
}

// What is wrong with the module file at path, which exists.
std::string ModuleReason(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return error.message();
  if (status.type() != fs::file_type::regular) return "not a regular file: " + FileKindName(status.type());
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  unsigned char header[kElfTypeOffset + 2] = {};
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got < sizeof kElfSignature || std::memcmp(header, kElfSignature, sizeof kElfSignature) != 0)
    return "not a shared library: it does not begin with the ELF signature";
  if (got == sizeof header && (header[kElfTypeOffset] | header[kElfTypeOffset + 1] << 8) == kElfProgram)
    return "not a shared library but a program";
  return "an ELF file that the dynamic linker did not load: it may be a program, be built for another "
         "system, or need a library that is missing";
}

}  // namespace

std::string ModuleFileReason(const char* path) {
  std::string name(path);
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos)
    return "no module of that name is loaded or found where the dynamic linker looks";
  // LoadLibraryA takes a name without an extension for NAME.dll, and one
  // that ends in '.' for the name without it; NAME.dll is also found as
  // libNAME.so or NAME.so beside it.
  const std::string file = name.substr(slash + 1);
  std::string prefix;
  if (!file.empty() && file != "." && file != "..") {
    if (name.back() == '.') {
      name.pop_back();
    } else if (file.find('.') == std::string::npos) {
      name += ".dll";
      prefix = "taken as '" + name + "': ";
    }
  }
  std::vector<std::string> candidates = {name};
  if (EndsWithDll(name)) {
    const std::string folder = name.substr(0, slash + 1);
    const std::string stem = name.substr(slash + 1, name.size() - slash - 5);
    candidates.push_back(folder + "lib" + stem + ".so");
    candidates.push_back(folder + stem + ".so");
  }
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error))
      return prefix + (candidate == name ? "" : "'" + candidate + "': ") + ModuleReason(candidate);
  }
  return prefix + (candidates.size() > 1 ? "no such file, nor '" + candidates[1] + "' or '" + candidates[2] + "'"
                                         : "no such file");
}

std::string RegistryFileReason() {
  char text[4096];
  const DWORD length = RegGetFilePathA(text, sizeof text);
  if (length == 0 || length >= sizeof text) return std::string();
  const fs::path path(text);
  const std::string named = "the registry file '" + path.string() + "'";
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  const fs::file_status folderStatus = fs::status(folder, error);
  if (folderStatus.type() == fs::file_type::not_found)
    return named + ": its folder '" + folder.string() + "' does not exist";
  if (folderStatus.type() != fs::file_type::directory)
    return named + ": '" + folder.string() + "' is not a folder";
  const fs::file_status status = fs::status(path, error);
  if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
    return named + ": not a regular file: " + FileKindName(status.type());
  if (status.type() == fs::file_type::regular) {
    // Opened for writing, not written: the file stays as it is.
    std::FILE* file = std::fopen(path.c_str(), "r+");
    if (file == nullptr) return named + ": it cannot be written: " + std::strerror(errno);
    std::fclose(file);
    return named;
  }
  // The file is new: a save first makes a file of its own beside it. A file
  // of a name no other program uses, made and removed at once, tells
  // whether the folder takes one.
  const fs::path probe =
      folder / (".facetdump-probe-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::FILE* file = std::fopen(probe.c_str(), "wx");
  if (file == nullptr) return named + ": its folder '" + folder.string() + "' takes no new file: " + std::strerror(errno);
  std::fclose(file);
  std::remove(probe.c_str());
  return named;
}
