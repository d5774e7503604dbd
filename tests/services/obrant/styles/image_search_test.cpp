#include "services/obrant/styles/image_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/module.h"
#include "services/obrant/styles/search_path_text.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/startup_settings.h"
#include "tests/support/temp_folder.h"

namespace {

using vnf_test::TempFolder;

const char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string Found(const char* name, DWORD size = 1024) {
  std::vector<char> out(size + 1, 'x');
  const DWORD length = FindImageFile(name, size, out.data());
  const std::string path = out.data();
  EXPECT_EQ(length, DWORD(length == 0 ? 0 : path.size())) << name;
  if (length == 0) {
    EXPECT_EQ("", path) << name;
  }
  return path;
}

// The parent of the test program's folder: where the search looks for the
// host's installation.
std::string InstallationFolder() {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  std::filesystem::path path(std::string(program, length));
  return path.parent_path().parent_path().string();
}

// Files made below the installation for one test, in folders named by the
// test's token so that tests running at the same time do not meet. The
// token's folders go at the end; a shared folder above them (such as
// "images") goes only when no other test still uses it.
class InstallationFiles {
 public:
  explicit InstallationFiles(const std::string& token) : token_(token) {}
  ~InstallationFiles() {
    std::error_code ignored;
    for (const std::string& path : own_) std::filesystem::remove_all(path, ignored);
    for (const std::string& path : shared_) std::filesystem::remove(path, ignored);
  }
  // relative below the installation: "<token>/..." or "<shared>/<token>.../...".
  std::string File(const std::string& relative) {
    const std::string root = InstallationFolder() + "/";
    const std::filesystem::path file = root + relative;
    const size_t first = relative.find('/');
    if (relative.substr(0, first) == token_) {
      own_.push_back(root + token_);
    } else {
      if (!std::filesystem::exists(root + relative.substr(0, first))) shared_.push_back(root + relative.substr(0, first));
      own_.push_back(root + relative.substr(0, relative.find('/', first + 1)));
    }
    // Another test may remove the shared folder between its making and the
    // making of ours below it; once our file is in it, it stays.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::error_code error;
      std::filesystem::create_directories(file.parent_path(), error);
      std::ofstream out(file);
      if (out << "image") break;
    }
    return file.string();
  }

 private:
  std::string token_;
  std::vector<std::string> own_;
  std::vector<std::string> shared_;
};

class ImageSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(nullptr, getcwd(buffer, sizeof buffer));
    folder_ = buffer;
    ASSERT_EQ(0, chdir(tree_.path().c_str()));
    token_ = std::filesystem::path(tree_.path()).filename().string();
    ImageSearchPathText().Free();
  }
  void TearDown() override {
    ImageSearchPathText().Free();
    EXPECT_EQ(0, chdir(folder_.c_str()));
  }
  void SetImagePath(const std::string& value) {
    std::vector<BYTE> bytes(value.begin(), value.end());
    bytes.push_back(0);
    ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kRenderKey, "ImagePath", REG_SZ, bytes));
  }
  // The search looks below the installation with the stored name's folder
  // part lower-cased.
  std::string LowerToken() const {
    std::string lower = token_;
    for (char& c : lower) c = char(tolower(c));
    return lower;
  }
  // A base name no other test uses.
  std::string Unique(const std::string& base) const { return token_ + "-" + base; }

  RegistrySandbox registry_;
  TempFolder tree_;
  std::string token_;

 private:
  std::string folder_;
};

TEST_F(ImageSearchTest, NamesThatAreNoFileFindNothing) {
  tree_.File("a/wood.bmp");
  ImageSearchPathText().Assign(tree_.path().c_str());
  char out[16] = "untouched";
  EXPECT_EQ(0u, FindImageFile(nullptr, sizeof out, out));
  EXPECT_STREQ("untouched", out);
  for (const char* name : {"", "c:\\images\\", "c:/images/.", "..", "c:\\a\\..", "a/"}) EXPECT_EQ("", Found(name));
  EXPECT_EQ(0u, SearchFolderTree(tree_.path().c_str(), "", 0, nullptr));
  EXPECT_EQ(0u, SearchFolderTree(tree_.path().c_str(), "..", 0, nullptr));
}

TEST_F(ImageSearchTest, SearchPathFoldersDirectlyThenTheirTrees) {
  tree_.File("d/b/wood.bmp");
  tree_.File("d/a/deep/deeper/steel.bmp");
  const std::string list = Backslashed(tree_ / "d/a") + ";" + (tree_ / "d/b");
  ImageSearchPathText().Assign(list.c_str());
  EXPECT_EQ(Backslashed(tree_ / "d/b/wood.bmp"), Found("c:\\textures\\wood.bmp"));
  EXPECT_EQ(Backslashed(tree_ / "d/a/deep/deeper/steel.bmp"), Found("c:/textures/steel.bmp"));
  // Case does not matter, neither in the folders nor in the name.
  ImageSearchPathText().Assign(Backslashed(tree_ / "D/A").c_str());
  EXPECT_EQ(Backslashed(tree_ / "D/A/deep/deeper/STEEL.BMP"), Found("x:\\STEEL.BMP"));
}

// Each folder list is searched whole, folder by folder, before any folder's
// tree: a file directly in the second folder wins over one below the first.
TEST_F(ImageSearchTest, AListIsSearchedWholeBeforeTheTreesBelowItsFolders) {
  const std::string name = Unique("wood.bmp");
  tree_.File("first/deep/" + name);
  tree_.File("second/" + name);
  const std::string list = (tree_ / "first") + ";" + (tree_ / "second");
  const std::string expected = Backslashed(tree_ / "second/" + name);
  ImageSearchPathText().Assign(list.c_str());
  EXPECT_EQ(expected, Found(("c:\\textures\\" + name).c_str())) << "SearchPath";
  ImageSearchPathText().Free();
  SetImagePath(list);
  EXPECT_EQ(expected, Found(("c:\\textures\\" + name).c_str())) << "ImagePath";
}

// The base name follows the last '\'; only a name without one is cut at its
// last '/'. So a '/' after the last '\' stays in the name searched for.
TEST_F(ImageSearchTest, TheBaseNameIsCutAtTheLastBackslashFirst) {
  const std::string name = Unique("pic.bmp");
  tree_.File("first/sub/" + name);
  tree_.File("second/" + name);
  ImageSearchPathText().Assign(((tree_ / "first") + ";" + (tree_ / "second")).c_str());
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"x:\\old\\sub/" + name, Backslashed(tree_ / "first/sub/" + name)},
      {"x:/old/sub\\" + name, Backslashed(tree_ / "second/" + name)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Found(c.stored.c_str())) << c.stored;
}

TEST_F(ImageSearchTest, TheFirstPlaceInTheOrderWins) {
  InstallationFiles installation(token_);
  const std::string name = Unique("metal.bmp");
  const std::string stored = "x:\\old\\Images\\" + token_ + "\\" + name;
  installation.File("images/" + token_ + "/" + name);
  installation.File("images/" + token_ + "-other/" + name);  // reached through "Images" only
  tree_.File("searchpath/" + name);
  tree_.File("imagepath/" + name);
  tree_.File(name);  // in the current folder

  ImageSearchPathText().Assign((tree_ / "searchpath").c_str());
  SetImagePath(tree_ / "imagepath");
  EXPECT_EQ(Backslashed(tree_ / "searchpath/" + name), Found(stored.c_str()));

  ImageSearchPathText().Free();
  EXPECT_EQ(Backslashed(tree_ / "imagepath/" + name), Found(stored.c_str()));

  SetImagePath("");
  EXPECT_EQ(Backslashed(InstallationFolder() + "/images/" + LowerToken() + "/" + name), Found(stored.c_str()));
  // Without the "images" folder part the sub-folder is the name's own folder,
  // which is not there; "Images" is walked next.
  const std::string viaImages = Found(("x:\\old\\" + name).c_str());
  EXPECT_EQ(Backslashed(InstallationFolder() + "/Images/"), viaImages.substr(0, InstallationFolder().size() + 8));
  EXPECT_NE(std::string::npos, viaImages.find(token_));

  // Nothing below the installation: the system's search, here the current
  // folder.
  const std::string local = Unique("local.bmp");
  tree_.File(local);
  EXPECT_EQ(Backslashed(tree_ / local), Found(("c:\\gone\\" + local).c_str()));
}

TEST_F(ImageSearchTest, DotDotInAStoredNameStaysBelowTheInstallation) {
  InstallationFiles installation(token_);
  const std::string outside = Unique("outside.bmp");
  const std::string inside = Unique("inside.bmp");
  installation.File(token_ + "/" + outside);
  installation.File("images/" + token_ + "/" + inside);
  // images\..\<token> would reach <installation>\<token>.
  EXPECT_EQ("", Found(("x:\\images\\..\\" + token_ + "\\" + outside).c_str()));
  EXPECT_EQ(Backslashed(InstallationFolder() + "/images/" + LowerToken() + "/" + inside),
            Found(("x:\\images\\..\\" + token_ + "\\" + inside).c_str()));
}

TEST_F(ImageSearchTest, ALinkLoopIsWalkedOnce) {
  tree_.Folder("root/a");
  tree_.Link("root/a/loop", tree_ / "root");
  tree_.File("root/z/found.bmp");
  EXPECT_EQ(0u, SearchFolderTree((tree_ / "root").c_str(), "missing.bmp", 0, nullptr));
  char out[MAX_PATH];
  const DWORD length = SearchFolderTree((tree_ / "root").c_str(), "found.bmp", sizeof out, out);
  EXPECT_EQ(tree_ / "root/z/found.bmp", out);
  EXPECT_EQ(DWORD(std::string(out).size()), length);
}

TEST_F(ImageSearchTest, PathsBeyondTheBuffersAreSkippedNeverCut) {
  // A folder whose path passes 260 characters, holding the only copy.
  std::string deep = "long";
  while ((tree_ / deep).size() < 280) deep += "/" + std::string(40, 'd');
  tree_.File(deep + "/far.bmp");
  tree_.File("near/sub/far.bmp");
  ImageSearchPathText().Assign((tree_ / "long").c_str());
  EXPECT_EQ("", Found("far.bmp"));
  ImageSearchPathText().Assign(((tree_ / "long") + ";" + (tree_ / "near")).c_str());
  EXPECT_EQ(Backslashed(tree_ / "near/sub/far.bmp"), Found("far.bmp"));

  // An answer larger than the caller's buffer counts as not found.
  tree_.File("near/wood.bmp");
  ImageSearchPathText().Assign((tree_ / "near").c_str());
  EXPECT_EQ("", Found("wood.bmp", 12));
  EXPECT_EQ(Backslashed(tree_ / "near/wood.bmp"), Found("wood.bmp", DWORD((tree_ / "near/wood.bmp").size() + 1)));

  // A name longer than a path skips the installation step and finds nothing.
  const std::string longName = "c:\\" + std::string(300, 'n') + "\\wood2.bmp";
  EXPECT_EQ("", Found(longName.c_str()));
}

// A shortage anywhere in a search is answered as a shortage, never as a file
// not found, and leaves nothing behind that the next search would trust: the
// answers and listings of a cache that lives through the shortages included.
TEST_F(ImageSearchTest, AShortageIsNoFileNotFound) {
  const std::string name = Unique("wood.bmp");
  tree_.File("list/a/" + name);
  tree_.File("list/b/other.bmp");
  const std::string list = tree_ / "list";
  ImageSearchPathText().Assign(list.c_str());
  const std::string stored = "c:\\textures\\" + name;
  struct Case {
    const char* what;
    bool cached;
    std::function<DWORD(char* out, DWORD size)> search;
    std::string expected;
  };
  const Case cases[] = {
      {"SearchFolderTree", false,
       [&](char* out, DWORD size) { return SearchFolderTree(list.c_str(), name.c_str(), size, out); },
       tree_ / ("list/a/" + name)},
      {"FindImageFile", false, [&](char* out, DWORD size) { return FindImageFile(stored.c_str(), size, out); },
       Backslashed(tree_ / ("list/a/" + name))},
      {"FindImageFile within a search cache", true,
       [&](char* out, DWORD size) { return FindImageFile(stored.c_str(), size, out); },
       Backslashed(tree_ / ("list/a/" + name))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ImageSearchCache> cache(c.cached ? new ImageSearchCache : nullptr);
    long k = 0;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      char out[1024];
      std::memset(out, 'x', sizeof out);
      SetLastError(ERROR_SUCCESS);
      vnf_test::AllocationShortage shortage(k);
      const DWORD length = shortage.Run([&] { return c.search(out, sizeof out); });
      if (!shortage.Spent()) {
        EXPECT_EQ(c.expected, out);
        break;
      }
      if (length == 0) {
        EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
        EXPECT_STREQ("", out);
      } else {
        EXPECT_EQ(c.expected, out);
      }
      // With memory there the file is found.
      EXPECT_NE(0u, c.search(out, sizeof out));
      EXPECT_EQ(c.expected, out);
    }
    EXPECT_GT(k, 0);
  }
  // Nothing found is told apart from a shortage.
  char out[64];
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, FindImageFile("c:\\missing.bmp", sizeof out, out));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(SearchPathText, CopyOutCutsToTheBuffer) {
  SearchPathText text;
  char out[8] = "xxxxxxx";
  text.CopyOut(out, sizeof out);
  EXPECT_STREQ("", out);
  text.Assign("c:\\a;d:\\bb");
  EXPECT_EQ(10, text.length());
  text.CopyOut(out, 5);
  EXPECT_STREQ("c:\\a", out);
  text.CopyOut(out, 0);
  EXPECT_STREQ("c:\\a", out);
  text.Assign("same-size!");
  EXPECT_STREQ("same-size!", text.text());
  text.Assign(nullptr);
  EXPECT_EQ(nullptr, text.text());
  EXPECT_EQ(0, text.length());
}

TEST(SearchPathText, IsReadFromTheSettingsAtStartUp) {
  if (!vnf_test::RunWithStartupSettings("SearchPath=/images/of/the/host")) return;
  char out[64];
  GetSearchPath(out, sizeof out);
  EXPECT_STREQ("/images/of/the/host", out);
}

}  // namespace
