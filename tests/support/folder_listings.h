// Counts the folders that the program lists while a FolderListings lives:
// every opendir call, by the path given, whoever makes it. The platform opens
// a folder with opendir each time it reads its entries (a lookup of a name
// whose case differs from the disk, or a listing), so the count is the
// number of folder listings read. One counter at a time.
#pragma once

#include <map>
#include <string>

namespace vnf_test {

class FolderListings {
 public:
  FolderListings();
  ~FolderListings();
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  // How often each folder was opened since the counter was made.
  std::map<std::string, int> ByFolder() const;
  int Total() const;
  // The most often any one folder was opened.
  int MostOfOneFolder() const;
};

}  // namespace vnf_test
