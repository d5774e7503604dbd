// The search for an image file that a texture record names but that cannot be
// opened where the record says: by file name, in the folders of the
// "SearchPath" and "ImagePath" render settings, then below the host program's
// installation, then along the system's search path.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/win_types.h"

// On success out holds the path found, with '\' separators, and the result
// is its length; 0 when nothing was found (out then holds an empty text) or
// name is NULL.
//
// Neither search throws: 0 comes with the reason as the last error,
// ERROR_NOT_ENOUGH_MEMORY when memory ran out, ERROR_INVALID_PARAMETER for a
// NULL name, else ERROR_FILE_NOT_FOUND.
DWORD FindImageFile(const char* name, DWORD size, char* out);

// Looks for name in folder and then, depth first in the order the folders are
// listed, below it; the first file found wins. A folder reached a second time
// (through a link) is not entered again. The path found is folder + "/" +
// name; with out NULL or size 0 only its length is reported. A path that
// does not fit out, or passes the 260-character limit of a path, is not
// taken. The length of the path found, or 0 (out then holds an empty text).
DWORD SearchFolderTree(const char* folder, const char* name, DWORD size, char* out);

// The answers of the image search kept for a stretch of work on the calling
// thread, such as one load of a style library, whose records may name the
// same missing files many times. While one lives, FindImageFile searches
// each name once and the file system lists each folder once
// (BeginFolderListingCache); a file that appears meanwhile is found by the
// next stretch. Made on the stack; one made while another lives on the same
// thread adds nothing to it.
class ImageSearchCache {
 public:
  ImageSearchCache();
  ~ImageSearchCache();
  ImageSearchCache(const ImageSearchCache&) = delete;
  ImageSearchCache& operator=(const ImageSearchCache&) = delete;

  struct Answer {
    DWORD length;
    std::string path;
  };
  // By name and the caller's buffer size, on which an answer depends.
  using Answers = std::map<std::pair<std::string, DWORD>, Answer>;

 private:
  std::unique_ptr<Answers> answers_;
};
