// The names a loaded shared object answers to in the module lookups: its file
// name and its soname, in the Win32 form "X.dll" too, and the versions of a
// versioned library ("libX.so.0", "libX.so.0.1.0").
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/last_error.h"
#include "platform/module.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kProbePath = VNF_NAME_PROBE_PATH;                // no soname
const std::string kVersionedProbePath = VNF_VERSIONED_PROBE_PATH;  // soname libvnf_versioned_probe.so.3

// A copy of a probe library in a folder of its own, loaded by the dynamic
// linker alone: LoadLibrary's own record of the names it loaded by plays no
// part in what the lookups find.
class LoadedCopy {
 public:
  LoadedCopy(const std::string& source, const std::string& fileName) : folder_("vnf-names") {
    path_ = folder_.PathOf(fileName);
    std::error_code error;
    std::filesystem::copy_file(source, path_, error);
    EXPECT_FALSE(error) << path_;
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(nullptr, handle_) << path_;
    if (handle_ != nullptr) {
      Dl_info info{};
      if (dladdr(dlsym(handle_, "VnfNameProbe"), &info) != 0) module_ = static_cast<HMODULE>(info.dli_fbase);
    }
  }
  ~LoadedCopy() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedCopy(const LoadedCopy&) = delete;
  LoadedCopy& operator=(const LoadedCopy&) = delete;

  HMODULE module() const { return module_; }
  const std::string& folder() const { return folder_.path(); }
  const std::string& path() const { return path_; }

 private:
  vnf_test::ScratchFolder folder_;
  std::string path_;
  void* handle_ = nullptr;
  HMODULE module_ = nullptr;
};

std::string FileName(HMODULE module) {
  char path[4096];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length < sizeof path ? length : 0);
}

// LoadLibraryA(name) gives module again (and is freed), or fails with
// ERROR_MOD_NOT_FOUND when module is NULL.
void ExpectLoadLibrary(const std::string& name, HMODULE module) {
  SetLastError(0);
  const HMODULE loaded = LoadLibraryA(name.c_str());
  EXPECT_EQ(module, loaded) << name;
  if (loaded != nullptr) {
    EXPECT_TRUE(FreeLibrary(loaded)) << name;
  } else {
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError()) << name;
  }
}

}  // namespace

// A library loaded as loaded is found by lookup, or not. The lookups never
// load, and LoadLibrary of the name (without a folder, or with the copy's
// folder, which holds no file of that name) gives the loaded module rather
// than a file the search path would find.
TEST(ModuleNames, VersionedFileNamesAreTheModuleOfTheirUnversionedName) {
  struct Case {
    const char* loaded;
    const char* lookup;
    bool found;
  } cases[] = {
      {"libvnfprobe.so", "vnfprobe.dll", true},
      {"libvnfprobe.so.0", "vnfprobe.dll", true},
      {"libvnfprobe.so.0.1.0", "vnfprobe.dll", true},
      {"vnfprobe.so", "vnfprobe.dll", true},
      {"vnfprobe.so.2", "vnfprobe.dll", true},
      {"LIBVNFPROBE.SO.0", "VnfProbe.DLL", true},
      {"libvnfprobe.so.0", "vnfprobe", true},  // ".dll" is added
      {"libvnfprobe.so.12.0", "libvnfprobe.so", true},
      {"libvnfprobe.so.0.1.0", "libvnfprobe.so.0", true},
      {"libvnfprobe.so.0.1.0", "libvnfprobe.so.0.1", true},
      {"libvnfprobe.so.0", "libvnfprobe.so.0", true},

      {"libvnfprobe.so.a", "vnfprobe.dll", false},
      {"libvnfprobex.so.0", "vnfprobe.dll", false},
      {"libvnfprobe.sox", "vnfprobe.dll", false},
      {"libvnfprobe.so.", "vnfprobe.dll", false},
      {"libvnfprobe.so..0", "vnfprobe.dll", false},
      {"libvnfprobe.so.0a", "vnfprobe.dll", false},
      {"libvnfprobe.so.0.", "vnfprobe.dll", false},
      {"libvnfprobe.dll.so.0", "vnfprobe.dll", false},
      {"xlibvnfprobe.so.0", "vnfprobe.dll", false},
      {"libvnfprobe.so.0", "libvnfprobe.so.1", false},    // another major version
      {"libvnfprobe.so.0", "libvnfprobe.so.0.1", false},  // more than the file says
      {"libvnfprobe.so.01", "libvnfprobe.so.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loaded) + " looked up as " + c.lookup);
    const LoadedCopy copy(kProbePath, c.loaded);
    ASSERT_NE(nullptr, copy.module());
    const HMODULE expected = c.found ? copy.module() : nullptr;
    SetLastError(0);
    EXPECT_EQ(expected, GetModuleHandleA(c.lookup));
    if (!c.found) {
      EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
    }
    ExpectLoadLibrary(c.lookup, expected);
    if (std::string(c.loaded) != c.lookup) ExpectLoadLibrary(copy.folder() + "/" + c.lookup, expected);
    EXPECT_EQ(copy.path(), FileName(copy.module()));
  }
}

// The linker finds a library by its soname, whatever file it was loaded
// from; so do the lookups, in the same forms as a file name.
TEST(ModuleNames, LibraryIsFoundByItsSoname) {
  const LoadedCopy copy(kVersionedProbePath, "renamed.so");
  ASSERT_NE(nullptr, copy.module());
  for (const char* name : {"renamed.so", "renamed.dll", "libvnf_versioned_probe.so.3", "libvnf_versioned_probe.so",
                           "vnf_versioned_probe.dll", "VNF_VERSIONED_PROBE"}) {
    EXPECT_EQ(copy.module(), GetModuleHandleA(name)) << name;
    ExpectLoadLibrary(name, copy.module());
  }
  for (const char* name : {"libvnf_versioned_probe.so.3.1", "libvnf_versioned_probe.so.4", "vnf_versioned_probe.so.3"})
    EXPECT_EQ(nullptr, GetModuleHandleA(name)) << name;
  EXPECT_EQ(copy.path(), FileName(copy.module()));
}

// An installed library without its development link: "X.dll" in its folder
// is the versioned library once that is loaded, and no file before.
TEST(ModuleNames, FolderWithoutTheDevelopmentLinkGivesTheLoadedVersion) {
  vnf_test::ScratchFolder folder("vnf-names");
  const std::string real = folder.PathOf("libvnf_versioned_probe.so.3.1.4");
  const std::string soname = folder.PathOf("libvnf_versioned_probe.so.3");
  std::error_code error;
  std::filesystem::copy_file(kVersionedProbePath, real, error);
  ASSERT_FALSE(error);
  ASSERT_EQ(0, symlink("libvnf_versioned_probe.so.3.1.4", soname.c_str()));
  const std::string byWin32Name = folder.path() + "/VNF_VERSIONED_PROBE.DLL";

  ExpectLoadLibrary(byWin32Name, nullptr);
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle);
  const HMODULE module = GetModuleHandleA("libvnf_versioned_probe.so.3");
  ASSERT_NE(nullptr, module);
  ExpectLoadLibrary(byWin32Name, module);
  ExpectLoadLibrary(folder.path() + "/libvnf_versioned_probe.so", module);
  // Another folder holds no such module.
  vnf_test::ScratchFolder other("vnf-names");
  ExpectLoadLibrary(other.path() + "/vnf_versioned_probe.dll", nullptr);
  dlclose(handle);
  EXPECT_EQ(nullptr, GetModuleHandleA("libvnf_versioned_probe.so.3"));
}
