/*
 * Makes a uniquely named folder below TMPDIR or /tmp with mkdtemp, writes and lists files in it
 * for tests, and removes the whole tree when the object goes.
 */
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace vnf_test {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset here; mkdtemp replaces the six X's in place.
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    ADD_FAILURE() << "no scratch folder " << pattern;
    // path_ stays empty, which the destructor takes as nothing to remove.
    return;
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  const std::string file = PathOf(name);
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << file;
  return file;
}

std::string ScratchFolder::Entries() const {
  std::set<std::string> names;
  std::error_code error;
  // The error_code form turns a missing folder into no entries rather than an exception. The set
  // sorts the names, so files "b" and "a" give "a b".
  for (const auto& entry : std::filesystem::directory_iterator(path_, error))
    names.insert(entry.path().filename().string());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string FileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace vnf_test
