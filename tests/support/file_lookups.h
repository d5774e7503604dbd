// Counts the looks at the file system by path while a FileLookups lives:
// every stat call, by the last name of the path given, whoever makes it. The
// platform looks at a name with stat before it reads a folder's entries
// (which FolderListings counts and a folder listing cache keeps), so the
// count is the number of times code asked for that name. One counter at a
// time.
#pragma once

#include <string>

namespace vnf_test {

class FileLookups {
 public:
  FileLookups();
  ~FileLookups();
  FileLookups(const FileLookups&) = delete;
  FileLookups& operator=(const FileLookups&) = delete;

  // The stat calls since the counter was made of a path whose last name is
  // name.
  int Of(const std::string& name) const;
};

}  // namespace vnf_test
