// A fresh folder under the system's temporary folder for one test, removed
// with everything below it when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vnf_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnf-folder-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Makes the folder and those above it.
  std::string Folder(const std::string& relative) const {
    std::filesystem::create_directories(*this / relative);
    return *this / relative;
  }
  // Makes the file (and its folders) holding text.
  std::string File(const std::string& relative, const std::string& text = "image") const {
    const std::filesystem::path file = *this / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  // A symbolic link at relative to target (an absolute path).
  std::string Link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directory_symlink(target, *this / relative);
    return *this / relative;
  }

 private:
  std::string path_;
};

}  // namespace vnf_test
