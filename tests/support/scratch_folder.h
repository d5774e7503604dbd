// A folder of the test's own below the temporary folder (TMPDIR, else /tmp),
// removed with everything in it when the object goes.
//
//   vnf_test::ScratchFolder folder("vnf-module");
//   const std::string file = folder.Write("notes.dll", "no shared object");
#pragma once

#include <string>

namespace vnf_test {

class ScratchFolder {
 public:
  // A new, empty folder named prefix and a unique suffix.
  explicit ScratchFolder(const std::string& prefix = "vnf-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry of the folder.
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // Writes the bytes to a file of the folder and returns its path; a failing
  // write is a test failure.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The names of the folder's entries, in name order, joined by spaces: what
  // a test compares to tell whether anything was left behind.
  std::string Entries() const;

 private:
  std::string path_;
};

// The bytes of the file at path as text; empty when it cannot be read (a
// child's captured output that it never wrote).
std::string FileContents(const std::string& path);

}  // namespace vnf_test
